#pragma once

#include <chrono>
#include <functional>

struct termios;

// SIGINT, SIGTERM and SIGHUP for lumadesk-cli. Install() blocks them in
// every thread and takes them on a thread of its own, so a signal never cuts
// into a lock or a library call. What happens then depends on the phase:
// while a fleet runs, the run notices Requested() and ends itself; anywhere
// else the process writes what the output says and exits 130 at once,
// restoring the terminal first when a password prompt had switched echo off.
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
