// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/watch/MetricsText.h"

#include "core/util/Utf8.h"

#include <array>
#include <charconv>

namespace {

// The replacement the header names, as UTF-8 bytes. It is appended in place of anything a label
// value must not carry.
constexpr const char* kReplacement = "\xEF\xBF\xBD";

std::string Number(double value)
{
    std::array<char, 32> text{};
    // to_chars without a format gives the shortest text that reads back as the same double: 0.5
    // gives "0.5" and 1.0 gives "1". 32 characters hold any double.
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return std::string(text.data(), end);
}

double Seconds(std::chrono::system_clock::time_point time)
{
    // Seconds since the system clock's epoch, with a fraction. A default time_point gives 0.
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// Writes a family's HELP and TYPE lines when constructed, then appends its samples directly to the
// shared text. Each family's samples must therefore be written before the next family is
// constructed.
class Family
{
public:
    Family(std::string& out, const char* name, const char* type, const char* help)
        : m_out(out), m_name(name)
    {
        m_out +=
            std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
    }
    // labels: name="value" pairs already escaped, or empty.
    void Sample(const std::string& labels, double value)
    {
        m_out += m_name;
        if (!labels.empty()) {
            m_out += '{' + labels + '}';
        }
        // For example: lumatile_display_up{serial="A1"} 1.
        m_out += ' ' + Number(value) + '\n';
    }

private:
    std::string& m_out;
    const char* m_name;
};

std::string Label(const char* name, std::string_view value)
{
    // Only the value is escaped; the label name is written as given.
    return std::string(name) + "=\"" + CMetricsText::LabelValue(value) + '"';
}

} // namespace

std::string CMetricsText::LabelValue(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // ASCII is handled byte by byte, and every other lead byte goes through the UTF-8 decoder.
        if (c < 0x80) {
            ++i;
            if (c == '\\' || c == '"') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c == '\n') {
                // Line feed is the only control character the format escapes. The others, and DEL,
                // become the replacement.
                out += "\\n";
            } else if (c < 0x20 || c == 0x7F) {
                out += kReplacement;
            } else {
                out += static_cast<char>(c);
            }
            continue;
        }
        uint32_t codePoint = 0;
        const size_t length = Utf8Length(text, i, codePoint);
        // An invalid sequence replaces one byte and the scan resumes at the next, so one bad byte
        // costs one replacement. Valid code points below 0xA0 are the C1 controls, and the
        // invisible format characters are replaced as well.
        if (length == 0 || codePoint < 0xA0 || IsInvisibleFormat(codePoint)) {
            out += kReplacement;
            i += length == 0 ? 1 : length;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

std::string CMetricsText::Write(const CDisplayWatch& watch, const Rounds& rounds)
{
    const auto& displays = watch.Displays();
    std::string out;
    const auto serial = [](const std::string& sn) { return Label("serial", sn); };

    Family up(out, "lumatile_display_up", "gauge",
              "Whether the display answered in one of the last three rounds.");
    for (const auto& [sn, display] : displays) {
        up.Sample(serial(sn), display.online ? 1 : 0);
    }
    Family reachable(out, "lumatile_display_reachable", "gauge",
                     "Whether the display answered over HTTP in its latest round.");
    for (const auto& [sn, display] : displays) {
        // An offline display reports 0 even if its last reading was reachable.
        reachable.Sample(serial(sn), display.online && display.last.reachable ? 1 : 0);
    }
    Family brightness(out, "lumatile_display_brightness_ratio", "gauge",
                      "The display's brightness, 0 to 1, while it answers over HTTP.");
    for (const auto& [sn, display] : displays) {
        // A display without a current HTTP reading has no brightness sample rather than a stale
        // one. 75 per cent is written as 0.75.
        if (display.online && display.last.reachable) {
            brightness.Sample(serial(sn), display.last.brightnessPercent / 100.0);
        }
    }
    Family seen(out, "lumatile_display_last_seen_timestamp_seconds", "gauge",
                "When the display last answered, in seconds since the epoch.");
    for (const auto& [sn, display] : displays) {
        // Every watched display has a sample, offline ones too, so the time it was last seen stays
        // visible.
        seen.Sample(serial(sn), Seconds(display.lastSeen));
    }
    Family info(out, "lumatile_display_info", "gauge",
                "What the display is and shows, as labels; always 1.");
    for (const auto& [sn, display] : displays) {
        const DisplayReading& d = display.last;
        // The facts are in the labels, escaped by Label. For an unreachable display, input and
        // program keep their last values read over HTTP.
        info.Sample(serial(sn) + ',' + Label("name", d.name) + ',' + Label("model", d.model) + ',' +
                        Label("address", d.ip) + ',' + Label("input", d.input) + ',' +
                        Label("program", d.program),
                    1);
    }

    size_t online = 0;
    size_t unreachable = 0;
    for (const auto& [sn, display] : displays) {
        // Each display falls into exactly one state, so offline is the remainder. For example, 5
        // watched with 3 online and reachable and 1 unreachable leaves 1 offline.
        online += display.online && display.last.reachable ? 1 : 0;
        unreachable += display.online && !display.last.reachable ? 1 : 0;
    }
    Family states(out, "lumatile_displays", "gauge",
                  "Displays watched, by state: online, unreachable (answers discovery, not "
                  "HTTP) and offline.");
    states.Sample(Label("state", "online"), static_cast<double>(online));
    states.Sample(Label("state", "unreachable"), static_cast<double>(unreachable));
    states.Sample(Label("state", "offline"),
                  static_cast<double>(displays.size() - online - unreachable));

    Family duration(out, "lumatile_watch_round_duration_seconds", "gauge",
                    "How long the latest round took.");
    // An empty label string writes the name and value alone.
    duration.Sample({}, rounds.lastDuration.count());
    Family total(out, "lumatile_watch_rounds_total", "counter", "Rounds completed.");
    total.Sample({}, static_cast<double>(rounds.total));
    // The schedule families appear only when schedules run, rather than as zeros.
    if (rounds.schedules) {
        Family writes(out, "lumatile_schedule_writes_total", "counter",
                      "Settings written to displays because a schedule said so.");
        writes.Sample({}, static_cast<double>(rounds.scheduleWrites));
        Family failures(out, "lumatile_schedule_failures_total", "counter",
                        "Scheduled settings a display did not take.");
        failures.Sample({}, static_cast<double>(rounds.scheduleFailures));
        Family valid(out, "lumatile_schedule_file_valid", "gauge",
                     "Whether the schedule file last read was valid (0: the last good one holds).");
        valid.Sample({}, rounds.scheduleFileValid ? 1 : 0);
    }
    return out;
}
