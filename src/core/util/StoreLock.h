// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

// Holds one store (the program library, the group store) for a
// read-modify-write against this process's other threads and against other
// processes (the window and lumadesk-cli): first the store's in-process
// mutex, then an exclusive flock on a lock file beside the store. flock
// belongs to the open file, so each holder opens the file itself; fcntl locks
// belong to the process and would let two threads of one process in at once.
class CStoreLock
{
public:
    enum class Mode
    {
        // Creates the store's folder when it is missing: the caller writes.
        Write,
        // A store whose folder is missing has nothing to read: no lock file is
        // made for it, and the lock counts as held by the mutex alone.
        Read,
    };

    // Waits for the mutex as long as it takes (its holders are short calls of
    // this process), then for the file lock up to WaitLimit(). `what` names
    // the store in the messages ("the program list").
    CStoreLock(std::mutex& mutex, std::string lockPath, Mode mode, const std::string& what);
    ~CStoreLock();
    CStoreLock(const CStoreLock&) = delete;
    CStoreLock& operator=(const CStoreLock&) = delete;

    // Empty while held; else a sentence for the user on why it is not.
    const std::string& Error() const { return m_error; }

    // The store's folder was moved away with the lock file in it: takes the
    // lock on a new file at the same path without waiting, so that no other
    // process works in the new folder meanwhile. False, with Error() set,
    // when another process got there first.
    bool Renew(const std::string& what);

    // True the first time this process (a forked child too) asks about that
    // store folder: the moment to remove what writers that were killed left.
    static bool FirstVisit(const std::string& folder);

    // While one lives on a thread, a lock taken there that finds the store
    // held by another process calls `waiting` once, and gives up as soon as
    // `stop` returns true (Error() then says that the wait was cancelled).
    // Both run on that thread, between two tries of the file lock. Callers
    // whose store call reports only that it failed learn from Failure()
    // whether another process was the cause.
    class WaitWatch
    {
    public:
        WaitWatch(std::function<void()> waiting, std::function<bool()> stop);
        ~WaitWatch();
        WaitWatch(const WaitWatch&) = delete;
        WaitWatch& operator=(const WaitWatch&) = delete;

        // Error() of the last lock on this thread that gave up waiting for
        // another process while the innermost watch lived; empty when none did.
        static std::string Failure();

    private:
        friend class CStoreLock;
        std::function<void()> m_waiting;
        std::function<bool()> m_stop;
        std::string m_failure;
        WaitWatch* m_outer;
    };

    static std::chrono::milliseconds WaitLimit();
    // Tests shorten the wait; 0 restores the default.
    static void SetWaitLimit(std::chrono::milliseconds limit);

private:
    // Opens the lock file and locks it, waiting until `deadline`.
    bool Lock(std::chrono::steady_clock::time_point deadline, const std::string& what);

    std::unique_lock<std::mutex> m_mutex;
    std::string m_path;
    Mode m_mode;
    int m_fd = -1;
    std::string m_error;
};
