// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/Interrupt.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace CliInterrupt {
namespace {

// Atomic so that Requested reads it without g_mutex, which the signal thread may be holding.
std::atomic<bool> g_requested{false};
// Guards everything below; the signal thread holds it while it acts.
std::mutex g_mutex;
bool g_fleet = false;
std::function<void()> g_onExit;
std::function<void()> g_onStop;
std::function<void()> g_onReload;
std::function<void()> g_onRequest;
bool g_quiet = false;
int g_quietFd = -1;
termios g_saved{};

// Runs for the life of the process on the detached thread from Install; sigwait takes the blocked
// signals as ordinary calls, so the callbacks may lock and allocate as any code can.
void Watch(sigset_t signals)
{
    for (;;) {
        int signal = 0;
        if (::sigwait(&signals, &signal) != 0) {
            continue;
        }
        std::lock_guard lock(g_mutex);
        // A service phase comes before the fleet and plain cases: SIGHUP reloads and the loop
        // waits again, and any other signal runs onStop and exits with status 0.
        if (g_onStop) {
            if (signal == SIGHUP) {
                g_onReload();
                continue;
            }
            g_requested = true;
            g_onStop();
            std::fflush(stdout);
            std::fflush(stderr);
            // The command asked for this end; threads inside a library call
            // need no destructors.
            std::_Exit(0);
        }
        g_requested = true;
        // Echo is restored before anything else is written, and the newline ends the prompt line
        // the user was typing on.
        if (g_quiet) {
            ::tcsetattr(g_quietFd, TCSANOW, &g_saved);
            std::fputc('\n', stderr);
        }
        // In a fleet the signal only sets g_requested and runs the fleet's callback; the run
        // decides when to end, and a further signal does the same again.
        if (g_fleet) {
            if (g_onRequest) {
                g_onRequest();
            }
            continue;
        }
        // Outside a fleet, onExit writes the output unless Finished has cleared it, then the
        // process exits with kStatus.
        if (g_onExit) {
            g_onExit();
        }
        std::fflush(stdout);
        std::fflush(stderr);
        // Other threads may still be inside a library call: no destructors.
        std::_Exit(kStatus);
    }
}

} // namespace

void Install(std::function<void()> onExit)
{
    {
        std::lock_guard lock(g_mutex);
        g_onExit = std::move(onExit);
    }
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        // A signal ignored by whoever started us (a background job) stays so.
        struct sigaction current
        {
        };
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaddset(&signals, signal);
        }
    }
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(Watch, signals).detach();
}

void Finished()
{
    std::lock_guard lock(g_mutex);
    g_onExit = nullptr;
}

bool Requested()
{
    return g_requested;
}

void SetOnRequest(std::function<void()> onRequest)
{
    std::lock_guard lock(g_mutex);
    g_onRequest = std::move(onRequest);
}

FleetPhase::FleetPhase()
{
    std::lock_guard lock(g_mutex);
    g_fleet = true;
}

FleetPhase::~FleetPhase()
{
    std::lock_guard lock(g_mutex);
    g_fleet = false;
}

ServicePhase::ServicePhase(std::function<void()> onStop, std::function<void()> onReload)
{
    std::lock_guard lock(g_mutex);
    g_onStop = std::move(onStop);
    g_onReload = std::move(onReload);
}

ServicePhase::~ServicePhase()
{
    std::lock_guard lock(g_mutex);
    g_onStop = nullptr;
    g_onReload = nullptr;
}

QuietTerminal::QuietTerminal(int fd) : m_fd(fd)
{
    std::lock_guard lock(g_mutex);
    termios quiet{};
    // Not a terminal, or its settings cannot be read: echo is left alone and m_active stays false,
    // so a caller shows no prompt.
    if (::isatty(fd) != 1 || ::tcgetattr(fd, &g_saved) != 0) {
        return;
    }
    quiet = g_saved;
    // Only ECHO is cleared; line input stays as it was, so a whole line is still read on Enter.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(fd, TCSANOW, &quiet);
    g_quiet = true;
    g_quietFd = fd;
    m_active = true;
}

QuietTerminal::~QuietTerminal()
{
    std::lock_guard lock(g_mutex);
    // Only the instance that switched echo off restores it; clearing g_quiet keeps a later signal
    // from touching the terminal.
    if (m_active) {
        ::tcsetattr(m_fd, TCSANOW, &g_saved);
        g_quiet = false;
    }
}

} // namespace CliInterrupt
