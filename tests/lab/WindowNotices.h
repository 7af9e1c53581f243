// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/discovery/DeviceNotice.h"
#include "gui/main/LumadeskDlg.h"

#include <string>

// Hands discovery's notices straight to a main window, for discovery cycles
// run on the UI thread.
class WindowNotices : public IDeviceNoticeSink
{
public:
    explicit WindowNotices(CLumadeskDlg& window) : m_window(window) {}
    void OnDeviceNotice(const std::string& jsonText) override { m_window.OnDeviceNotice(jsonText); }

private:
    CLumadeskDlg& m_window;
};
