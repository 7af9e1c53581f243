// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <chrono>
#include <functional>

struct termios;

// SIGINT, SIGTERM, SIGHUP and SIGQUIT for lumadesk-cli. Install() blocks
// them in every thread and takes them on a thread of its own, so a signal
// never cuts into a lock or a library call. What happens then depends on the
// phase: while a long-running command serves, SIGHUP asks it to reload and
// the others end it with status 0; while a fleet runs, the run notices
// Requested() and ends itself; anywhere else the process writes what the
// output says and exits 130 at once, restoring the terminal first when a
// password prompt had switched echo off.
namespace CliInterrupt {

constexpr int kStatus = 130;

// Before any thread starts. onExit writes the output of a run that ends by
// a signal outside a fleet; it runs on the signal thread.
void Install(std::function<void()> onExit);
// The output is complete: a signal from now on only ends the process.
void Finished();
bool Requested();
// Called on the signal thread when a signal arrives during a fleet.
void SetOnRequest(std::function<void()> onRequest);

// While a fleet runs, a signal only asks it to end.
class FleetPhase
{
public:
    FleetPhase();
    ~FleetPhase();
    FleetPhase(const FleetPhase&) = delete;
    FleetPhase& operator=(const FleetPhase&) = delete;
};

// While a long-running command serves (watch): SIGHUP runs onReload and the
// command goes on; SIGTERM, SIGINT and SIGQUIT run onStop, which finishes
// what must not be left half done, and the process exits with status 0.
// Both run on the signal thread. Takes precedence over a fleet phase.
class ServicePhase
{
public:
    ServicePhase(std::function<void()> onStop, std::function<void()> onReload);
    ~ServicePhase();
    ServicePhase(const ServicePhase&) = delete;
    ServicePhase& operator=(const ServicePhase&) = delete;
};

// Echo is off between construction and destruction; a signal meanwhile
// restores the saved settings before the process exits.
class QuietTerminal
{
public:
    explicit QuietTerminal(int fd);
    ~QuietTerminal();
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;
    bool Active() const { return m_active; }

private:
    int m_fd;
    bool m_active = false;
};

} // namespace CliInterrupt
