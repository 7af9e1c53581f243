// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/app/ProgressSink.h"
#include "core/discovery/DeviceNotice.h"
#include "core/net/DeviceChangedSink.h"
#include "core/net/UploadProgress.h"
#include "gui/common/SyncDelivery.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Thin adapters from the core's report interfaces to handlers on the UI
// thread. Each call returns once its handler has run (see CSyncDelivery);
// the window that owns an adapter closes it when it closes, before the
// threads that report to it are stopped.

class CDeviceNoticeAdapter : public IDeviceNoticeSink, private CSyncDelivery
{
public:
    using Handler = std::function<void(const std::string& jsonText)>;

    explicit CDeviceNoticeAdapter(Handler handler);
    void OnDeviceNotice(const std::string& jsonText) override;
    // All of them in one turn of the UI thread's event loop.
    void OnDeviceNotices(const std::vector<std::string>& jsonTexts) override;

    using CSyncDelivery::Close;
    using CSyncDelivery::IsClosed;
    using CSyncDelivery::WaitingSenders;

private:
    Handler m_handler;
};

class CDeviceChangedAdapter : public IDeviceChangedSink, private CSyncDelivery
{
public:
    using Handler = std::function<void(int changes, const std::string& sn)>;

    explicit CDeviceChangedAdapter(Handler handler);
    void OnDeviceChanged(int changes, const std::string& sn) override;

    using CSyncDelivery::Close;
    using CSyncDelivery::IsClosed;
    using CSyncDelivery::WaitingSenders;

private:
    Handler m_handler;
};

class CUploadProgressAdapter : public IUploadProgress, private CSyncDelivery
{
public:
    using FileHandler = std::function<void(int index, int count)>;
    using BytesHandler = std::function<void(int64_t total, int64_t sent)>;

    CUploadProgressAdapter(FileHandler onFile, BytesHandler onBytes);
    void SetCurrentFile(int index, int count) override;
    void ReportProgress(int64_t total, int64_t sent) override;

    using CSyncDelivery::Close;
    using CSyncDelivery::IsClosed;
    using CSyncDelivery::WaitingSenders;

private:
    FileHandler m_onFile;
    BytesHandler m_onBytes;
};

class CProgressAdapter : public IProgressSink, private CSyncDelivery
{
public:
    using Handler = std::function<void(int value, const std::string& text)>;

    explicit CProgressAdapter(Handler handler);
    void ReportProgress(int value, const std::string& text) override;

    using CSyncDelivery::Close;
    using CSyncDelivery::IsClosed;
    using CSyncDelivery::WaitingSenders;

private:
    Handler m_handler;
};
