// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// Discovery replies, device_info.html bodies and record texts. Whatever
// parses must read into every record type, and a record once read must
// write out and read back to the same text. Any text must survive escaping
// as a JSON string (how a display's name is sent).
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceItem.h"
#include "core/device/GroupItem.h"
#include "core/util/GlobalUtils.h"
#include "fuzz/FuzzSupport.h"

namespace {

template <typename Record> void ReadAndRoundTrip(const std::string& text)
{
    Record record;
    if (!record.FromJsonText(text)) {
        return;
    }
    const std::string written = CGlobalUtils::ToJsonText(record.ToJson());
    Record again;
    fuzz::Check(again.FromJsonText(written), "a written record reads back");
    fuzz::Check(CGlobalUtils::ToJsonText(again.ToJson()) == written,
                "a record read back writes the same text");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = fuzz::Text(data, size);

    // What discovery and the alive check read from a reply.
    Json::Value reply;
    if (CGlobalUtils::ParseJson(text, reply)) {
        CGlobalUtils::GetJsonString(reply, "serial", "");
        CGlobalUtils::GetJsonString(reply, "terminateName", "unknown");
        CGlobalUtils::GetJsonString(CGlobalUtils::GetJsonPath(reply, {"info"}), "serialno", "");
        CGlobalUtils::ToJsonText(reply);
    }
    CGlobalUtils::GetJsonIntFromText(text, "brightness");
    CGlobalUtils::GetJsonStringFromText(text, "inputmode", "");

    ReadAndRoundTrip<DeviceInfo>(text);
    ReadAndRoundTrip<DeviceItem>(text);
    ReadAndRoundTrip<GroupItem>(text);

    Json::Value quoted;
    fuzz::Check(
        CGlobalUtils::ParseJson("\"" + CGlobalUtils::JsonStringContents(text) + "\"", quoted) &&
            quoted.isString() && quoted.asString() == text,
        "an escaped text reads back as itself");
    return 0;
}
