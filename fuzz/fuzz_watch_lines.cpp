// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// What lumadesk-cli watch writes from display texts: whatever a display calls
// itself, its model or its program, each event is one line (JSON that reads
// back as one object, or text without control characters), and the metrics
// text keeps to Prometheus' format: valid UTF-8, every label value closed,
// only the escapes the format knows.
#include "cli/WatchLines.h"
#include "core/util/GlobalUtils.h"
#include "core/util/Utf8.h"
#include "core/watch/DisplayWatch.h"
#include "core/watch/MetricsText.h"
#include "fuzz/FuzzSupport.h"

#include <sstream>

namespace {

// The input as fields cut at NUL bytes; missing ones are empty.
std::vector<std::string> Fields(const std::string& text, size_t count)
{
    // Each field ends at the next NUL, and at moves past it. For "a\0b" with count 3: "a", then
    // "b" (at = 4 is past the end), then "" for the field that is left.
    std::vector<std::string> fields(count);
    size_t at = 0;
    for (size_t i = 0; i < count && at <= text.size(); ++i) {
        const size_t end = std::min(text.find('\0', at), text.size());
        fields[i] = text.substr(at, end - at);
        at = end + 1;
    }
    return fields;
}

// A sample line: NAME{LABEL="VALUE",...} NUMBER, the values escaped.
bool SampleLine(const std::string& line)
{
    // The name runs up to the first '{' or space; i == 0 means there is no name.
    size_t i = line.find_first_of("{ ");
    if (i == std::string::npos || i == 0) {
        return false;
    }
    if (line[i] == '{') {
        ++i;
        while (i < line.size() && line[i] != '}') {
            const size_t open = line.find("=\"", i);
            if (open == std::string::npos) {
                return false;
            }
            // Scans a label value up to an unescaped quote, accepting only the escapes \\, \" and
            // \n.
            for (i = open + 2; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\') {
                    if (++i >= line.size() ||
                        (line[i] != '\\' && line[i] != '"' && line[i] != 'n')) {
                        return false;
                    }
                }
            }
            // After the closing quote must come ',' for another label or '}' to end the set.
            if (++i >= line.size() || (line[i] != ',' && line[i] != '}')) {
                return false;
            }
            i += line[i] == ',' ? 1 : 0;
        }
        ++i;
    }
    // The value must follow a single space and hold no quote or brace. For x{a="b\"c"} 1 this
    // check is reached at the space after '}', and the line passes.
    return i < line.size() && line[i] == ' ' && line.find_first_of("\"{}", i) == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Nine fields: serial, name, model, address, input and program of the first reading, then the
    // name, model and program it changes to.
    const std::vector<std::string> f = Fields(fuzz::Text(data, size), 9);
    DisplayReading before;
    before.sn = f[0].empty() ? "LTSIM0000001" : f[0];
    before.name = f[1];
    before.model = f[2];
    before.ip = f[3];
    before.reachable = true;
    before.input = f[4];
    before.program = f[5];
    DisplayReading after = before;
    after.name = f[6];
    after.model = f[7];
    after.program = f[8];
    // Modulo 101 keeps brightness within 0..100; a 250-byte input gives 48.
    after.brightnessPercent = static_cast<int32_t>(size % 101);

    CDisplayWatch watch;
    const auto now = std::chrono::system_clock::now();
    // Two rounds at the same instant. The second sees the changed name, model, program and
    // brightness, and the events from both rounds are checked.
    std::vector<WatchEvent> events = watch.Round({before}, now);
    const std::vector<WatchEvent> changes = watch.Round({after}, now);
    events.insert(events.end(), changes.begin(), changes.end());
    for (const WatchEvent& event : events) {
        const std::string json = WatchEventLine(event, watch, true, "2026-12-14T00:00:00.000Z");
        fuzz::Check(json.find('\n') == json.size() - 1, "a JSON event is one line");
        Json::Value value;
        fuzz::Check(CGlobalUtils::ParseJson(json, value) && value.isObject() &&
                        value["sn"].isString() && value["event"].isString(),
                    "a JSON event reads back as one object");
        const std::string text = WatchEventLine(event, watch, false, "2026-12-14T00:00:00.000Z");
        fuzz::Check(text.find('\n') == text.size() - 1, "a text event is one line");
        // i + 1 < size leaves out the final line feed.
        for (size_t i = 0; i + 1 < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            fuzz::Check(c >= 0x20 && c != 0x7F, "a text event holds no control character");
        }
        fuzz::Check(IsUtf8(text), "a text event is UTF-8");
    }

    const std::string metrics = CMetricsText::Write(watch, {2, std::chrono::seconds(1)});
    fuzz::Check(IsUtf8(metrics), "the metrics are UTF-8");
    std::istringstream lines(metrics);
    // Each line must be a HELP or TYPE comment or a whole sample, checked by SampleLine.
    for (std::string line; std::getline(lines, line);) {
        fuzz::Check(line.starts_with("# HELP lumatile_") || line.starts_with("# TYPE lumatile_") ||
                        (line.starts_with("lumatile_") && SampleLine(line)),
                    "each metrics line is a comment or a whole sample");
    }
    return 0;
}
