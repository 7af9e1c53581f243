// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/CliContext.h"
#include "cli/CliTargets.h"
#include "cli/Interrupt.h"
#include "cli/MetricsListener.h"
#include "cli/TargetRun.h"
#include "cli/WatchLines.h"
#include "cli/WatchSchedule.h"
#include "cli/commands/Commands.h"
#include "core/app/Log.h"
#include "core/app/Startup.h"
#include "core/device/Brightness.h"
#include "core/net/HttpClient.h"
#include "core/net/TerminalInterface.h"
#include "core/util/GlobalUtils.h"
#include "core/watch/DisplayWatch.h"
#include "core/watch/MetricsText.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;
using WallClock = std::chrono::system_clock;

// One time limit for all of a display's reads in a round, however it fails.
constexpr auto kDisplayLimit = std::chrono::seconds(5);
// A round only reads, so it reads every display of a site of 500 at once
// unless --jobs says otherwise: 500 silent ones cost one time limit.
constexpr int kWatchJobs = 512;

// Implements the "watch" command, which runs rounds: each one reads every targeted display in
// parallel through CTargetRun, optionally applies schedules, and feeds the readings to
// CDisplayWatch, whose events are printed one per line. After each round CWatch publishes metrics
// to a listener, a file, or both. It then sleeps until the interval ends or until a SIGHUP, which
// sets m_reload so the next round first reads the targets again. m_publishMutex covers a round's
// output and the metrics, so Stop on SIGTERM can wait briefly for them to be written whole. --once
// skips CWatch: it prints each display's state through RunAndPrint and can write metrics for that
// single round.
struct WatchOptions
{
    TargetOptions targets;
    // The discovery cycle: its reply window and its pause.
    double interval = 5.0;
    bool once = false;
    std::string metricsListen;
    std::string metricsFile;
    // --schedules: given at all, and its file (empty: the per-user one).
    bool schedulesGiven = false;
    std::string schedules;
    // Passed to CWatchSchedule; the command line only accepts it together with --schedules.
    bool scheduleChangesOnly = false;
};

// RFC 3339 in UTC, to the millisecond.
std::string Timestamp(WallClock::time_point time)
{
    const std::time_t seconds = WallClock::to_time_t(time);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[40];
    // strftime writes the 19 characters of date and time, and snprintf appends the millisecond
    // suffix right after them. For example, 1234567 ms since the epoch gives 567 and ends the text
    // in ".567Z".
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() %
        1000;
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(millis));
    return text;
}

// What a display says this round. Runs inside a fleet job.
DisplayReading ReadDisplay(CliTarget& target)
{
    DeviceItem& d = target.device;
    DisplayReading reading;
    reading.sn = d.sn;
    reading.name = d.name;
    reading.model = d.model;
    reading.ip = d.ip;
    const CHttpClient::ThreadDeadline deadline(kDisplayLimit);
    // This takes a snapshot of the thread's count of unanswered requests. The comparison at the
    // end then counts only the requests this display left unanswered.
    const unsigned unanswered = CHttpClient::ThreadTally().unanswered;
    CTerminalInterface terminal(d);
    int32_t brightness = 0;
    // When even the first read fails, the reading carries only the identity fields copied above,
    // and reachable is not set here.
    if (!terminal.GetBrightnessAndColorTemp(brightness, reading.colorTemp)) {
        return reading;
    }
    reading.brightnessPercent = BrightnessToPercent(brightness);
    // Input mode 2 maps to "hdmi"; any other value, including a failed read, maps to "dvi".
    reading.input = terminal.GetInputMode() == 2 ? "hdmi" : "dvi";
    bool refused = false;
    for (const DeviceProgram& program : terminal.ListDevicePrograms(&refused)) {
        // System programs are not counted. If several programs report playing, the last one in the
        // list is the one kept.
        reading.programCount += program.system ? 0 : 1;
        if (program.playing) {
            reading.program = program.shortName;
        }
    }
    // A display is reachable only if the program list was not refused and no request went
    // unanswered during this job. For example, a tally of 3 before and 4 after means unreachable.
    reading.reachable = !refused && CHttpClient::ThreadTally().unanswered == unanswered;
    return reading;
}

std::string Percent(int32_t value)
{
    // 40 becomes "40 %".
    return std::to_string(value) + " %";
}

// The state of a display as --once prints it.
void ShowState(const DisplayReading& r, const std::string& seen, TargetResult& result)
{
    Json::Value& j = result.json;
    j["online"] = true;
    j["reachable"] = r.reachable;
    j["model"] = r.model;
    j["lastSeen"] = seen;
    std::string line = Shown(r.sn) + '\t' + "online" + '\t' +
                       (r.reachable ? "reachable" : "unreachable") + '\t' + Shown(r.name) + '\t' +
                       Shown(r.model) + '\t' + Shown(r.ip);
    // An unreachable display gets only its identity fields. The result fails, which makes --once
    // exit with status 1.
    if (r.reachable) {
        j["brightnessPercent"] = r.brightnessPercent;
        j["colorTemp"] = r.colorTemp;
        j["input"] = r.input;
        // JSON null stands for no playing program, where the text line shows "-".
        j["program"] = r.program.empty() ? Json::Value() : Json::Value(r.program);
        j["programs"] = r.programCount;
        line += '\t' + Percent(r.brightnessPercent) + '\t' + std::to_string(r.colorTemp) + " K\t" +
                r.input + '\t' + (r.program.empty() ? "-" : Shown(r.program)) + '\t' +
                std::to_string(r.programCount) + " programs";
    } else {
        result.Fail("the display answers discovery but not HTTP");
    }
    result.lines.push_back(line + "\tseen " + seen);
}

// Whether the targets still name a display the watch follows.
bool Named(const CCliTargets& targets, const TargetOptions& options, const WatchedDisplay& watched)
{
    // The name/model filter applies first, even under --all. After that, a display counts as named
    // when its serial key or IP matches: any listed display string (each string is tried as both a
    // serial and an IP), any member of a group, or any scanned address.
    const DisplayReading& d = watched.last;
    DeviceInfo record;
    record.name = d.name;
    record.model = d.model;
    if (!targets.Matches(record)) {
        return false;
    }
    const std::string key = CCliTargets::SerialKey(d.sn);
    const auto names = [&](const std::string& sn, const std::string& ip) {
        // Empty serials and IPs never match, so two displays that both lack an IP do not count as
        // the same one.
        return (!sn.empty() && CCliTargets::SerialKey(sn) == key) || (!ip.empty() && ip == d.ip);
    };
    const auto& scans = targets.ScanAddresses();
    return options.all ||
           std::any_of(targets.Displays().begin(), targets.Displays().end(),
                       [&](const std::string& display) { return names(display, display); }) ||
           std::any_of(targets.Groups().begin(), targets.Groups().end(),
                       [&](const GroupItem& group) {
                           return std::any_of(group.devices.begin(), group.devices.end(),
                                              [&](const DeviceInfo& member) {
                                                  return names(member.sn, member.ip);
                                              });
                       }) ||
           std::find(scans.begin(), scans.end(), d.ip) != scans.end();
}

// A long-running watch: rounds at the interval until a signal ends it.
class CWatch
{
public:
    // The first target set comes from a discovery made here. m_options is a reference into the
    // command's shared options, which must outlive the watch.
    CWatch(CCliContext& context, const WatchOptions& options, int jobs)
        : m_context(context), m_options(options), m_jobs(jobs),
          m_targets(std::make_unique<CCliTargets>(context.Discover()))
    {
    }

    int Run()
    {
        std::string error;
        // A target store that failed to load is reported as a runtime failure; any other check
        // error is a usage error.
        if (!m_targets->Check(m_options.targets, error)) {
            return m_targets->StoreFailed() ? m_context.Out().Failure(error)
                                            : m_context.UsageError(error);
        }
        if (!m_options.metricsListen.empty()) {
            std::string address;
            int port = 0;
            if (!CMetricsListener::Parse(m_options.metricsListen, address, port, error)) {
                return m_context.UsageError(error);
            }
            m_listener = std::make_unique<CMetricsListener>();
            if (!m_listener->Start(address, port, error)) {
                return m_context.Out().Failure(error);
            }
            // The listener gets metrics from the empty state at once, so a scrape made before the
            // first round ends still gets an answer.
            m_listener->Publish(CMetricsText::Write(m_watch, m_rounds));
        }
        if (m_options.schedulesGiven) {
            m_schedule = std::make_unique<CWatchSchedule>(m_options.schedules,
                                                          m_options.scheduleChangesOnly);
            if (!m_schedule->Load(error)) {
                return m_context.Out().Failure(error);
            }
            m_rounds.schedules = true;
        }
        // The stop and reload handlers are tied to this object's lifetime. The loop never returns
        // by itself: Stop ends the watch.
        const CliInterrupt::ServicePhase phase([this] { Stop(); }, [this] { Reload(); });
        // The interval in fractional seconds becomes a clock duration, for example 0.5 becomes 500
        // ms.
        const auto interval = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(m_options.interval));
        for (;;) {
            const auto start = Clock::now();
            // exchange clears the flag as it reads it, so one SIGHUP triggers one reread.
            if (m_reload.exchange(false)) {
                ReadTargets();
            }
            Round();
            const auto took = Clock::now() - start;
            Publish(took);
            // The log of a watch that runs for months stays bounded too.
            if (!LogFilePath.empty()) {
                CStartup::RotateLog(LogFilePath);
            }
            std::unique_lock lock(m_wakeMutex);
            // The wait ends at start + interval, so a 2 s round in a 5 s interval sleeps 3 s, and
            // a round longer than the interval starts the next at once. The predicate ends the
            // wait early on a reload, including one set just before the wait began.
            m_wake.wait_until(lock, start + interval, [this] { return m_reload.load(); });
        }
    }

private:
    void Round()
    {
        if (m_schedule) {
            // A non-empty reason means a changed schedule file was rejected; the round then goes
            // on with the previous schedule.
            if (const std::string refused = m_schedule->Refresh(); !refused.empty()) {
                m_context.Out().Error(
                    0, "the schedule file was not taken, the last good one stays: " + refused);
            }
        }
        std::mutex mutex;
        std::vector<DisplayReading> readings;
        std::vector<WatchEvent> scheduled;
        std::vector<std::string> scheduleFailures;
        // Jobs run concurrently on up to m_jobs threads. Reading and applying the schedule happen
        // outside the local mutex, which guards only the shared vectors.
        const CTargetRun::Job job = [&](CliTarget& target, TargetResult&) {
            DisplayReading reading = ReadDisplay(target);
            CWatchSchedule::Outcome outcome;
            if (m_schedule) {
                outcome = m_schedule->Apply(
                    target, reading,
                    std::chrono::time_point_cast<std::chrono::seconds>(WallClock::now()));
            }
            std::lock_guard lock(mutex);
            for (const std::string& failure : outcome.failures) {
                scheduleFailures.push_back(reading.sn + ": schedule: " + failure);
            }
            scheduled.insert(scheduled.end(), outcome.events.begin(), outcome.events.end());
            readings.push_back(std::move(reading));
        };
        std::vector<TargetResult> results;
        {
            CTargetRun run(*m_targets, m_jobs, nullptr);
            run.Run(m_options.targets, job, results);
        }
        const auto now = WallClock::now();
        // The lock stays held for the rest of the round, so Stop can wait until the events are
        // written whole.
        std::lock_guard lock(m_publishMutex);
        const std::vector<WatchEvent> events = m_watch.Round(readings, now);
        const std::string time = Timestamp(now);
        std::string lines;
        for (const WatchEvent& event : events) {
            lines += WatchEventLine(event, m_watch, m_context.Json(), time);
        }
        // What the watch wrote itself comes after what it read, and the next
        // round reads it without a change.
        std::stable_sort(scheduled.begin(), scheduled.end(),
                         [](const WatchEvent& a, const WatchEvent& b) { return a.sn < b.sn; });
        for (const WatchEvent& event : scheduled) {
            lines += WatchEventLine(event, m_watch, m_context.Json(), time);
            m_watch.Written(event.sn, event.field,
                            event.after.isString() ? event.after.asString()
                                                   : std::to_string(event.after.asInt()));
        }
        m_rounds.scheduleWrites += scheduled.size();
        m_rounds.scheduleFailures += scheduleFailures.size();
        // With no schedule in use, the file counts as valid.
        m_rounds.scheduleFileValid = !m_schedule || m_schedule->Valid();
        // All events of the round go out in a single Write, after the event lines are built.
        m_context.Out().Write(lines);
        for (const std::string& failure : scheduleFailures) {
            m_context.Out().Error(0, failure);
        }
        // What the targets name but cannot be read is said once per reading
        // of the targets: the watch follows what answers.
        if (m_reportFailures) {
            m_reportFailures = false;
            for (const TargetResult& result : results) {
                for (const std::string& failure : result.failures) {
                    m_context.Out().Error(0, result.label + ": " + failure);
                }
            }
        }
    }

    // The round count and duration are updated even when no metrics output is configured.
    void Publish(Clock::duration took)
    {
        std::lock_guard lock(m_publishMutex);
        ++m_rounds.total;
        m_rounds.lastDuration = took;
        if (!m_listener && m_options.metricsFile.empty()) {
            return;
        }
        std::string text = CMetricsText::Write(m_watch, m_rounds);
        // A metrics file that cannot be written is reported but does not stop the watch, and the
        // listener still gets the text.
        if (!m_options.metricsFile.empty() &&
            !CGlobalUtils::WriteStringToFile(m_options.metricsFile, text)) {
            m_context.Out().Error(0, "the metrics file " + m_options.metricsFile +
                                         " could not be written");
        }
        if (m_listener) {
            m_listener->Publish(std::move(text));
        }
    }

    // SIGHUP: the targets file and the groups are read again before the
    // next round, which starts at once.
    void Reload()
    {
        {
            // The flag is set under the wake mutex so the waiting predicate cannot miss it between
            // its check and its sleep.
            std::lock_guard lock(m_wakeMutex);
            m_reload = true;
        }
        m_wake.notify_all();
    }

    void ReadTargets()
    {
        // The new targets are built and checked before they replace the old ones, so a failed
        // check leaves the watch unchanged.
        auto targets = std::make_unique<CCliTargets>(m_context.Discover());
        std::string error;
        if (!targets->Check(m_options.targets, error)) {
            m_context.Out().Error(0, "the targets were not read again, the watch goes on with "
                                     "the ones it had: " +
                                         error);
            return;
        }
        m_targets = std::move(targets);
        m_reportFailures = true;
        std::lock_guard lock(m_publishMutex);
        // Keep drops the watched displays that the new targets no longer name and returns their
        // serials.
        const auto forgotten = m_watch.Keep([this](const WatchedDisplay& watched) {
            return Named(*m_targets, m_options.targets, watched);
        });
        for (const std::string& sn : forgotten) {
            m_context.Out().Error(0, sn + " is no longer watched");
        }
        m_context.Out().Error(0, "the targets were read again");
    }

    // SIGTERM: a round's events and the metrics file are written whole, the
    // listener closes; the process then ends.
    void Stop()
    {
        // Standard output may be a pipe nobody reads: the end does not wait
        // for it longer than this.
        const bool whole = m_publishMutex.try_lock_for(std::chrono::milliseconds(500));
        // Stop goes on even if the lock was not taken within 500 ms.
        if (m_listener) {
            m_listener->Stop();
        }
        // Not through the output, whose lock a blocked write may hold.
        std::fputs("lumadesk-cli: the watch ended\n", stderr);
        // The mutex is released only if try_lock_for acquired it.
        if (whole) {
            m_publishMutex.unlock();
        }
    }

    CCliContext& m_context;
    const WatchOptions& m_options;
    const int m_jobs;
    std::unique_ptr<CCliTargets> m_targets;
    // When true, the next round reports per-target read failures and then clears the flag.
    bool m_reportFailures = true;
    // Holds what was seen about each display across rounds; events come from comparing each round
    // with it.
    CDisplayWatch m_watch;
    CMetricsText::Rounds m_rounds;
    std::unique_ptr<CMetricsListener> m_listener;
    std::unique_ptr<CWatchSchedule> m_schedule;
    // Held while a round's results are written out.
    std::timed_mutex m_publishMutex;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    // Atomic because Reload sets it from the signal-handling side while the loop reads it.
    std::atomic<bool> m_reload{false};
};

// --once: one round, each display's state as a result, and the metrics
// file of that round.
int Once(CCliContext& context, const WatchOptions& options)
{
    // A listener would close as soon as the single round ends.
    if (!options.metricsListen.empty()) {
        return context.UsageError("--metrics-listen serves a watch that goes on; with --once, "
                                  "use --metrics-file");
    }
    std::mutex mutex;
    std::vector<DisplayReading> readings;
    const auto start = Clock::now();
    // Each display is read and shown on its own job; only the vector of readings needs the lock.
    const int status =
        context.RunAndPrint(options.targets, [&](CliTarget& target, TargetResult& result) {
            DisplayReading reading = ReadDisplay(target);
            ShowState(reading, Timestamp(WallClock::now()), result);
            std::lock_guard lock(mutex);
            readings.push_back(std::move(reading));
        });
    if (options.metricsFile.empty()) {
        return status;
    }
    // A fresh watch fed one round produces metrics for just the displays of that round.
    CDisplayWatch watch;
    watch.Round(readings, WallClock::now());
    // One round, timed from before the reads to after them.
    const CMetricsText::Rounds rounds{1, Clock::now() - start};
    if (!CGlobalUtils::WriteStringToFile(options.metricsFile, CMetricsText::Write(watch, rounds))) {
        return context.Out().Failure("the metrics file " + options.metricsFile +
                                     " could not be written");
    }
    return status;
}

} // namespace

void AddWatchCommands(CLI::App& app, CCliContext& context)
{
    auto options = std::make_shared<WatchOptions>();
    CLI::App* watch = app.add_subcommand(
        "watch", "Follow the displays round by round and print what happens to them, one event a "
                 "line (appeared, disappeared, unreachable, recovered, changed); serve or write "
                 "Prometheus metrics. Without targets, every display that answers discovery. "
                 "SIGTERM or Ctrl-C ends it with status 0, SIGHUP reads the targets again.");
    AddTargetOptions(watch, options->targets);
    watch
        ->add_option("--interval", options->interval,
                     "Seconds from the start of one round to "
                     "the next (at least the round's own time)")
        ->capture_default_str()
        ->check(CLI::Range(0.1, 86400.0));
    watch->add_flag("--once", options->once,
                    "One round: print each display's state and exit (status 1 when a display "
                    "failed or none was found)");
    watch
        ->add_option("--metrics-listen", options->metricsListen,
                     "Serve Prometheus metrics at http://ADDRESS:PORT/metrics; PORT alone "
                     "listens on loopback")
        ->type_name("ADDRESS:PORT");
    watch
        ->add_option("--metrics-file", options->metricsFile,
                     "Write the metrics to FILE after each round, atomically (for a textfile "
                     "collector)")
        ->type_name("FILE");
    CLI::Option* schedules =
        watch
            ->add_option(
                "--schedules", options->schedules,
                "Apply the schedules of FILE (default: the per-user schedules.json) at every "
                "round: each display gets what they say should hold now")
            ->expected(0, 1)
            ->type_name("[FILE]");
    watch
        ->add_flag("--schedule-changes-only", options->scheduleChangesOnly,
                   "Write a scheduled setting once per entry start, and leave a display changed by "
                   "hand since")
        ->needs(schedules);
    const CLI::Option* jobs = app.get_option("--jobs");
    context.Register(watch, [&context, options, jobs, schedules] {
        // No targets means every display that answers discovery.
        if (options->targets.Empty()) {
            options->targets.all = true;
        }
        options->schedulesGiven = schedules->count() > 0;
        if (options->once && options->schedulesGiven) {
            return context.UsageError("--schedules needs a watch that goes on");
        }
        if (options->once) {
            return Once(context, *options);
        }
        // An explicit --jobs uses the context's value; otherwise up to kWatchJobs displays are
        // read at once.
        const int parallel = jobs->count() > 0 ? context.Jobs() : kWatchJobs;
        CWatch watcher(context, *options, parallel);
        return watcher.Run();
    });
}
