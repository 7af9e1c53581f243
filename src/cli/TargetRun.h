// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "cli/CliReport.h"
#include "cli/CliTarget.h"
#include "cli/CliTargets.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CFleetRunner;
class CProgressBar;

// Runs a command's job once on each display the target options name,
// however often and whichever way it was named: an address counts as the
// serial its page gives, serials compare without regard to case. Addresses
// are read while the discovery cycle runs, and a display discovery finds is
// handled while the cycle still waits for the rest. Results come back in the
// order the displays were first named: --display entries (those of a
// targets file after them), the displays found by --all, those a --scan
// found by address, then the members of each group. A display to be read at
// an address starts only once a connection there was tried, all of them at
// once as a scan tries them, so that an address where nothing listens fails
// without holding one of the jobs for its connect time-out. Displays the --model
// and --name filters leave out are not results. Two addresses that answer
// with one serial are a fault of the site, not one display: the display
// handled and the one left alone both fail, each naming the other address.
class CTargetRun
{
public:
    using Job = std::function<void(CliTarget&, TargetResult&)>;
    enum class Outcome
    {
        Done,
        // A signal ended the run: transfers were cancelled, and the results
        // say per display whether it was done, failed ("interrupted" when
        // the signal cut it short) or not started. Jobs may still be
        // running; the caller prints and leaves the process without returning.
        Interrupted,
    };

    CTargetRun(CCliTargets& targets, int jobs, CProgressBar* progress);
    ~CTargetRun();
    CTargetRun(const CTargetRun&) = delete;
    CTargetRun& operator=(const CTargetRun&) = delete;

    // The options have passed CCliTargets::Check.
    Outcome Run(const TargetOptions& options, const Job& job, std::vector<TargetResult>& results);

private:
    struct Slot
    {
        CliTarget target;
        TargetResult result;
        enum class State
        {
            Waiting,
            Running,
            Done,
        } state = State::Waiting;
        // Named by address; its serial is known once its page is read.
        bool byAddress = false;
        // The address led to a display already handled under its serial.
        bool duplicate = false;
        // The display does not pass --model or --name.
        bool filtered = false;
        // Its address was tried, or it needs no address.
        bool probed = false;
    };

    // A serial that answered at a second address.
    struct Clash
    {
        const Slot* handled;
        CliTarget other;
    };

    // Under m_mutex: a new slot for the key, or null when it is taken.
    Slot* Claim(const std::string& key, CliTarget target);
    // Under m_mutex: a new slot for a display that answered with its serial,
    // or null when the serial is taken; a taken serial at another address
    // is a clash.
    Slot* ClaimAnswered(CliTarget target);
    // Under m_mutex: records a clash when the handled slot answered at
    // another address than `other`. False when it is the same display.
    bool Clashes(const Slot& handled, const CliTarget& other);
    void Start(Slot& slot);
    // Starts the slots in their order, each once a connection to its
    // address was tried; those where none was made fail at once.
    void StartProbed(const std::vector<Slot*>& slots);
    // Under m_mutex: starts the slots at the head of the queue whose
    // address was tried.
    void StartQueued();
    void RunSlot(Slot& slot);
    // False when the address turned out to name a display already taken.
    bool Resolve(Slot& slot, const CliTarget& target, bool reachable);
    void Finish(Slot& slot, CliTarget target, TargetResult result);
    // Waits until the predicate holds or a signal asked the run to end.
    void WaitFor(const std::function<bool()>& done);
    std::vector<TargetResult> Collect(const std::vector<std::string>& order);

    CCliTargets& m_targets;
    CProgressBar* m_progress;
    const Job* m_job = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Slot> m_slots;
    std::map<std::string, Slot*> m_byKey;
    std::vector<Clash> m_clashes;
    // Slots in the order they start, and how many of them have started.
    std::vector<Slot*> m_queue;
    size_t m_started = 0;
    size_t m_unfinished = 0;
    size_t m_addressesUnread = 0;
    // Last: their threads end before anything they use goes away; the
    // probes start jobs, so they end first.
    std::unique_ptr<CFleetRunner> m_fleet;
    std::unique_ptr<CFleetRunner> m_probes;
};
