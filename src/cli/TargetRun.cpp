// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/TargetRun.h"

#include "cli/AddressScan.h"
#include "cli/CliOutput.h"
#include "cli/FleetRunner.h"
#include "cli/Interrupt.h"
#include "cli/ProgressBar.h"
#include "core/app/Constants.h"
#include "core/discovery/DeviceDiscover.h"
#include "core/net/HttpClient.h"

#include <algorithm>
#include <chrono>
#include <set>

namespace {

// How long running jobs get to end after a signal before the run reports
// them as interrupted.
constexpr auto kGrace = std::chrono::milliseconds(1500);

// Serial and address keys share m_byKey; the prefixes keep the two kinds apart.
std::string SerialSlotKey(const std::string& serial)
{
    return "sn:" + CCliTargets::SerialKey(serial);
}

std::string AddressSlotKey(const std::string& ip)
{
    return "ip:" + ip;
}

CliTarget Found(const DeviceInfo& record)
{
    CliTarget target;
    target.given = record.sn;
    static_cast<DeviceInfo&>(target.device) = record;
    return target;
}

} // namespace

CTargetRun::CTargetRun(CCliTargets& targets, int jobs, CProgressBar* progress)
    : m_targets(targets), m_progress(progress), m_fleet(std::make_unique<CFleetRunner>(jobs)),
      m_probes(std::make_unique<CFleetRunner>(CAddressScan::kParallel))
{
}

CTargetRun::~CTargetRun() = default;

// Called with m_mutex held. The first claim of a key wins, so a display named twice gets one slot;
// each claim raises m_unfinished, which the slot's job lowers once on whichever path it ends.
CTargetRun::Slot* CTargetRun::Claim(const std::string& key, CliTarget target)
{
    if (m_byKey.count(key) > 0) {
        return nullptr;
    }
    Slot& slot = m_slots.emplace_back();
    slot.target = std::move(target);
    m_byKey[key] = &slot;
    ++m_unfinished;
    return &slot;
}

bool CTargetRun::Clashes(const Slot& handled, const CliTarget& other)
{
    const std::string& here = handled.target.device.ip;
    const std::string& there = other.device.ip;
    // A display on the USB tether or its own hotspot is also on the LAN.
    const auto tethered = [](const std::string& ip) {
        return ip == USB_DEVICE_IP || ip == HOTSPOT_DEVICE_IP;
    };
    if (here.empty() || there.empty() || here == there || tethered(here) || tethered(there)) {
        return false;
    }
    // Repeated answers from one address add one clash only.
    const bool known = std::any_of(m_clashes.begin(), m_clashes.end(), [&](const Clash& c) {
        return c.handled == &handled && c.other.device.ip == there;
    });
    if (!known) {
        m_clashes.push_back({&handled, other});
    }
    return true;
}

CTargetRun::Slot* CTargetRun::ClaimAnswered(CliTarget target)
{
    const std::string key = SerialSlotKey(target.device.sn);
    // A serial already claimed gets no second job; an answer from another address becomes a clash.
    if (const auto taken = m_byKey.find(key); taken != m_byKey.end()) {
        Clashes(*taken->second, target);
        return nullptr;
    }
    return Claim(key, std::move(target));
}

void CTargetRun::Start(Slot& slot)
{
    m_fleet->Add([this, &slot] { RunSlot(slot); });
}

void CTargetRun::StartProbed(const std::vector<Slot*>& slots)
{
    std::lock_guard lock(m_mutex);
    for (Slot* slot : slots) {
        m_queue.push_back(slot);
        const CliTarget& target = slot->target;
        // A target that needs no read, or already has an error, needs no probe and counts as
        // probed at once; its job reports the error.
        if (!target.readFirst || !target.error.empty()) {
            slot->probed = true;
            continue;
        }
        // Probes run on their own runner of CAddressScan::kParallel threads, so an address that
        // does not answer holds up no fleet thread while it is probed.
        m_probes->Add([this, slot, ip = target.device.ip] {
            const bool connects = CAddressScan::Connects(ip);
            std::lock_guard lock(m_mutex);
            // A failed connect becomes the target's error; the job still starts and reports it.
            if (!connects) {
                slot->target.error = CCliTargets::NoAnswer(ip);
            }
            slot->probed = true;
            StartQueued();
        });
    }
    StartQueued();
}

void CTargetRun::StartQueued()
{
    // Started under the lock, so that jobs queue in target order.
    while (m_started < m_queue.size() && m_queue[m_started]->probed) {
        Start(*m_queue[m_started++]);
    }
}

void CTargetRun::RunSlot(Slot& slot)
{
    CliTarget target;
    {
        std::lock_guard lock(m_mutex);
        // After a signal a job does not start: its state stays Waiting, so Collect reports it as
        // not started.
        if (CliInterrupt::Requested()) {
            m_addressesUnread -= slot.byAddress ? 1 : 0;
            --m_unfinished;
            m_changed.notify_all();
            return;
        }
        slot.state = Slot::State::Running;
        // The job works on a copy outside the lock; only Finish writes the slot back.
        target = slot.target;
    }
    // False means the display could not be read, with target.error holding the reason used below.
    const bool reachable = m_targets.Prepare(target);
    // An address target learns its serial only now; Resolve decides whether it is a display
    // already handled.
    if (slot.byAddress && !Resolve(slot, target, reachable)) {
        return;
    }
    // A display the filters leave out is no target; one that cannot be read
    // stays a failure, as nothing tells whether it would have matched.
    if (reachable && !m_targets.Matches(target.device)) {
        std::lock_guard lock(m_mutex);
        slot.filtered = true;
        slot.state = Slot::State::Done;
        --m_unfinished;
        m_changed.notify_all();
        return;
    }
    if (m_progress) {
        m_progress->AddDisplay();
    }
    // An unreachable display still counts in the progress bar and fails with Prepare's reason
    // instead of running the job.
    TargetResult result = TargetResult::For(target);
    if (!reachable) {
        result.Fail(target.error);
    } else {
        (*m_job)(target, result);
    }
    Finish(slot, std::move(target), std::move(result));
}

bool CTargetRun::Resolve(Slot& slot, const CliTarget& target, bool reachable)
{
    std::lock_guard lock(m_mutex);
    // Lowered whether or not the address was read, so Run's wait for addresses ends even when one
    // fails.
    --m_addressesUnread;
    m_changed.notify_all();
    if (!reachable) {
        // An unread address has no serial to compare, so it runs on as its own failure.
        return true;
    }
    const std::string key = SerialSlotKey(target.device.sn);
    const auto taken = m_byKey.find(key);
    if (taken == m_byKey.end()) {
        // The serial key now points at this slot too, so a later discovery answer or a serial
        // naming this display claims nothing new.
        m_byKey[key] = &slot;
        return true;
    }
    // Named twice, or two displays with one serial: this one is left alone,
    // and a clash shows it beside the one handled.
    if (!Clashes(*taken->second, target)) {
        // The same display seen again, at the same or a tether address: its address key now points
        // at the slot handled, so Collect shows that result once, at the first of its places in
        // the order.
        m_byKey[AddressSlotKey(slot.target.device.ip)] = taken->second;
    }
    slot.duplicate = true;
    slot.state = Slot::State::Done;
    --m_unfinished;
    // False stops RunSlot; Collect skips a duplicate slot.
    return false;
}

void CTargetRun::Finish(Slot& slot, CliTarget target, TargetResult result)
{
    // What failed once the signal came was cut short by it; what was done
    // before stays in the record.
    if (CliInterrupt::Requested() && !result.Ok()) {
        result.Interrupted();
    }
    std::lock_guard lock(m_mutex);
    slot.target = std::move(target);
    slot.result = std::move(result);
    slot.state = Slot::State::Done;
    --m_unfinished;
    m_changed.notify_all();
}

void CTargetRun::WaitFor(const std::function<bool()>& done)
{
    std::unique_lock lock(m_mutex);
    // The signal thread cannot take this lock safely: poll for it.
    while (!done() && !CliInterrupt::Requested()) {
        // The 50 ms bound is how late a signal can be noticed here.
        m_changed.wait_for(lock, std::chrono::milliseconds(50));
    }
}

CTargetRun::Outcome CTargetRun::Run(const TargetOptions& options, const Job& job,
                                    std::vector<TargetResult>& results)
{
    m_job = &job;
    DeviceDiscover& discover = m_targets.Discover();
    // For the whole run a signal only sets Requested and calls the callback below, instead of
    // ending the process.
    const CliInterrupt::FleetPhase phase;
    // Transfers under way give up within a second; the discovery cycle ends.
    CliInterrupt::SetOnRequest([&discover] {
        CHttpClient::CancelAll();
        discover.Stop();
    });

    std::vector<std::string> order;
    std::set<std::string> named;
    std::vector<Slot*> addressed;
    const std::vector<std::string>& displays = m_targets.Displays();
    for (const std::string& display : displays) {
        // A serial adds only its key to the order now; its slot comes from discovery, an address
        // read, or the late pass below.
        if (!CCliTargets::IsAddress(display)) {
            order.push_back(SerialSlotKey(display));
            named.insert(CCliTargets::SerialKey(display));
            continue;
        }
        order.push_back(AddressSlotKey(display));
        CliTarget target;
        target.given = display;
        target.device.ip = display;
        // The address must be probed and read before the display's serial is known.
        target.readFirst = true;
        std::lock_guard lock(m_mutex);
        if (Slot* slot = Claim(AddressSlotKey(display), target)) {
            slot->byAddress = true;
            // Counts addresses whose serial is still unknown; the late pass waits for this to
            // reach zero.
            ++m_addressesUnread;
            addressed.push_back(slot);
        }
    }
    StartProbed(addressed);

    std::vector<std::string> foundKeys;
    // Discovery runs only when all displays are wanted or some serial was named.
    if (options.all || !named.empty()) {
        discover.DiscoverOnce(
            [&](const DeviceInfo& record) {
                // Answers with no serial, answers after a signal, and unnamed serials when not all
                // are wanted are dropped.
                if (record.sn.empty() || CliInterrupt::Requested() ||
                    (!options.all && named.count(CCliTargets::SerialKey(record.sn)) == 0)) {
                    return;
                }
                std::unique_lock lock(m_mutex);
                // A display discovery finds starts at once, without a probe, and does not wait for
                // the cycle to end.
                if (Slot* slot = ClaimAnswered(Found(record))) {
                    lock.unlock();
                    Start(*slot);
                }
            },
            [&](const DeviceInfo& record) {
                // This callback only records clashes with a serial already claimed; it never
                // claims.
                std::lock_guard lock(m_mutex);
                if (const auto taken = m_byKey.find(SerialSlotKey(record.sn));
                    taken != m_byKey.end()) {
                    Clashes(*taken->second, Found(record));
                }
            });
        // When all displays are wanted, present ones are added to the order in the map's order; a
        // key already in the order is shown once by Collect.
        for (const auto& [serial, record] : discover.DiscoveredDevices()) {
            if (options.all && record.action == DEVICE_ACTION_PRESENT && !record.sn.empty()) {
                order.push_back(SerialSlotKey(record.sn));
            }
        }
    }

    // Each display a scan finds starts at once; they are listed in the
    // order of their addresses.
    std::vector<std::pair<size_t, std::string>> scanned;
    CAddressScan::Run(discover, m_targets.ScanAddresses(),
                      [&](size_t index, const DeviceInfo& record) {
                          std::unique_lock lock(m_mutex);
                          scanned.emplace_back(index, SerialSlotKey(record.sn));
                          if (Slot* slot = ClaimAnswered(Found(record))) {
                              lock.unlock();
                              Start(*slot);
                          }
                      });
    // Pairs sort by their scan index first, so results follow the order of the scanned addresses.
    std::sort(scanned.begin(), scanned.end());
    for (const auto& [index, key] : scanned) {
        order.push_back(key);
    }

    // Serials that discovery did not find, and group members, count only
    // once the addresses have said which displays they are.
    WaitFor([this] { return m_addressesUnread == 0; });
    std::vector<Slot*> late;
    {
        std::lock_guard lock(m_mutex);
        for (const std::string& display : displays) {
            if (CCliTargets::IsAddress(display)) {
                continue;
            }
            CliTarget target;
            target.given = display;
            target.device.sn = display;
            // The error stays unless a last-seen address gives the display another chance.
            target.error = "not found by discovery (a display on another subnet is reached with "
                           "--display ADDRESS)";
            // Read where it was last seen; its page there must give its serial.
            if (const std::string seen = m_targets.LastSeen(display); !seen.empty()) {
                target.device.ip = seen;
                target.readFirst = true;
                target.error.clear();
            }
            // The claim fails when discovery or an address read already took this serial, so the
            // display is not handled twice.
            if (Slot* slot = Claim(SerialSlotKey(display), target)) {
                late.push_back(slot);
            }
        }
        for (const GroupItem& group : m_targets.Groups()) {
            for (size_t i = 0; i < group.devices.size(); ++i) {
                CliTarget target;
                target.given = group.devices[i].sn;
                target.device = group.devices[i];
                // Members are addressed where the group stored them.
                target.readFirst = true;
                // In a cascade only the first member leads; every member of any other group type
                // does.
                target.lead = group.type != DEVICE_TYPE_CASCADE || i == 0;
                // A member stored without a serial is keyed by its address.
                const std::string key = target.device.sn.empty() ? AddressSlotKey(target.device.ip)
                                                                 : SerialSlotKey(target.device.sn);
                order.push_back(key);
                if (Slot* slot = Claim(key, target)) {
                    late.push_back(slot);
                }
            }
        }
    }
    StartProbed(late);

    // Ends when all jobs have finished or a signal has come.
    WaitFor([this] { return m_unfinished == 0; });
    if (CliInterrupt::Requested()) {
        // After a signal, running jobs get up to kGrace to end; any still running then are listed
        // as interrupted, and Run returns without waiting longer.
        const auto deadline = std::chrono::steady_clock::now() + kGrace;
        std::unique_lock lock(m_mutex);
        m_changed.wait_until(lock, deadline, [this] { return m_unfinished == 0; });
        lock.unlock();
        results = Collect(order);
        return Outcome::Interrupted;
    }
    results = Collect(order);
    return Outcome::Done;
}

std::vector<TargetResult> CTargetRun::Collect(const std::vector<std::string>& order)
{
    std::lock_guard lock(m_mutex);
    std::vector<TargetResult> results;
    std::set<const Slot*> shown;
    for (const std::string& key : order) {
        const auto found = m_byKey.find(key);
        // Skipped: keys with no slot, duplicates, displays the filters left out, and slots already
        // listed under another key.
        if (found == m_byKey.end() || found->second->duplicate || found->second->filtered ||
            !shown.insert(found->second).second) {
            continue;
        }
        const Slot& slot = *found->second;
        switch (slot.state) {
        case Slot::State::Done:
            results.push_back(slot.result);
            break;
        case Slot::State::Running:
            results.push_back(TargetResult::For(slot.target));
            results.back().Fail("interrupted");
            break;
        case Slot::State::Waiting:
            results.push_back(TargetResult::NotStarted(slot.target));
            break;
        }
        // The handled row's index; rows for clashing addresses are pushed after it and do not move
        // it.
        const size_t handled = results.size() - 1;
        for (const Clash& clash : m_clashes) {
            if (clash.handled != &slot) {
                continue;
            }
            const std::string serial = slot.target.device.sn;
            results[handled].Fail("the serial " + Shown(serial) + " also answers at " +
                                  clash.other.device.ip + ": two displays answer with one serial");
            TargetResult other = TargetResult::For(clash.other);
            other.Fail("not handled: the serial " + Shown(serial) + " also answers at " +
                       slot.target.device.ip + ": two displays answer with one serial");
            results.push_back(std::move(other));
        }
    }
    return results;
}
