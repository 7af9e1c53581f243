// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

// Holds a store's lock file from another process, as lumadesk-cli does while
// it changes the store: a forked child takes the file lock and keeps it until
// Release() or the end of this object. The child only makes system calls, so
// forking a process with threads is safe here.
class ForeignStoreLock
{
public:
    // The lock file's folder must exist. Held() tells whether the child got it.
    explicit ForeignStoreLock(const std::string& lockPath)
    {
        int held[2];
        int release[2];
        if (::pipe2(held, O_CLOEXEC) != 0) {
            return;
        }
        if (::pipe2(release, O_CLOEXEC) != 0) {
            ::close(held[0]);
            ::close(held[1]);
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            // Only the parent's end may keep the pipe open.
            ::close(release[1]);
            ::close(held[0]);
            const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(held[1], "h", 1) != 1) {
                ::_exit(1);
            }
            // Until the parent closes its end, or is gone.
            char byte = 0;
            while (::read(release[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(held[1]);
        ::close(release[0]);
        char byte = 0;
        if (child > 0 && ::read(held[0], &byte, 1) == 1) {
            m_child = child;
            m_release = release[1];
        } else {
            ::close(release[1]);
            if (child > 0) {
                ::waitpid(child, nullptr, 0);
            }
        }
        ::close(held[0]);
    }
    ~ForeignStoreLock() { Release(); }
    ForeignStoreLock(const ForeignStoreLock&) = delete;
    ForeignStoreLock& operator=(const ForeignStoreLock&) = delete;

    bool Held() const { return m_child > 0; }

    // Ends the child, and with it the lock; returns once it has exited.
    void Release()
    {
        if (m_child <= 0) {
            return;
        }
        ::close(m_release);
        ::waitpid(m_child, nullptr, 0);
        m_child = -1;
    }

private:
    pid_t m_child = -1;
    int m_release = -1;
};
