// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/util/StoreLock.h"

#include "core/util/GlobalUtils.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// Long enough for another process's save that copies a large video.
constexpr std::chrono::milliseconds kDefaultWaitLimit{30000};
// Shared by all threads and read at each lock. It is atomic so that SetWaitLimit on one thread and
// WaitLimit on another do not race.
std::atomic<long long> g_waitLimitMs{kDefaultWaitLimit.count()};
// The innermost live WaitWatch of this thread. Each watch keeps the one it hid, so the watches
// nest like a stack.
thread_local CStoreLock::WaitWatch* t_watch = nullptr;

std::string Reason(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

// Whole seconds from one second up, rounded down: 30000 gives "30 s", 1500 gives "1 s" and 250
// gives "250 ms".
std::string DurationText(std::chrono::milliseconds limit)
{
    return limit.count() >= 1000 ? std::to_string(limit.count() / 1000) + " s"
                                 : std::to_string(limit.count()) + " ms";
}

// True while the open lock file is still the one at `path`: the folder may
// have been moved away, lock file and all, while this process waited.
bool StillAtPath(int fd, const std::string& path)
{
    struct stat held;
    struct stat named;
    // Device and inode together identify a file, so equal pairs mean the descriptor and the path
    // name the same file. lstat keeps a symbolic link at the path from matching.
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

CStoreLock::CStoreLock(std::mutex& mutex, std::string lockPath, Mode mode, const std::string& what)
    : m_mutex(mutex), m_path(std::move(lockPath)), m_mode(mode)
{
    // The deadline is fixed once, so every reopen and retry inside Lock shares one limit. The
    // mutex is already held at this point, because m_mutex locked it when it was constructed.
    Lock(std::chrono::steady_clock::now() + WaitLimit(), what);
}

CStoreLock::~CStoreLock()
{
    // Closing the only descriptor of the open file releases the flock.
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool CStoreLock::Lock(std::chrono::steady_clock::time_point deadline, const std::string& what)
{
    // Cleared so that Error() is empty after a success, a later Renew included.
    m_error.clear();
    const std::string folder = CGlobalUtils::GetParentPath(m_path);
    std::chrono::milliseconds pause{1};
    // Records whether the waiting callback ran in this call, which keeps it to one call even when
    // the file is reopened.
    bool told = false;
    for (;;) {
        if (m_mode == Mode::Write) {
            // Only a writer makes the folder. If that fails, the open below fails and reports it.
            CGlobalUtils::CreateDirectoryRecursive(folder);
        }
        // O_NOFOLLOW refuses a symbolic link at the path. O_CLOEXEC keeps the descriptor, and so
        // the lock, out of programs started later with exec.
        const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            const int error = errno;
            if (error == EINTR) {
                continue;
            }
            // A reader whose folder does not exist succeeds with m_fd still -1, so it holds the
            // mutex alone and the destructor has nothing to close.
            if (m_mode == Mode::Read && error == ENOENT && !CGlobalUtils::PathExists(folder)) {
                return true;
            }
            m_error = "The lock file \"" + m_path + "\" of " + what +
                      " could not be opened: " + Reason(error) + ".";
            return false;
        }
        // flock cannot wait with a limit; polling with a growing pause can.
        int error = 0;
        bool stopped = false;
        // The non-blocking try repeats until it succeeds, a non-busy error comes, the deadline
        // passes or the watch stops it.
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error = errno;
            if (error == EINTR) {
                continue;
            }
            // With a deadline already past, as Renew passes, a busy lock fails after a single try.
            if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            if (t_watch != nullptr) {
                if (!told && t_watch->m_waiting) {
                    told = true;
                    t_watch->m_waiting();
                }
                if (t_watch->m_stop && t_watch->m_stop()) {
                    stopped = true;
                    break;
                }
            }
            std::this_thread::sleep_for(pause);
            // The pauses run 1, 2, 4, 8, 16, 32 ms and then 50 ms each, so a short hold is caught
            // quickly without spinning.
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
            // Cleared before the next try, so that a try which succeeds leaves error at 0 and the
            // file is kept.
            error = 0;
        }
        if (error != 0) {
            ::close(fd);
            m_error = stopped ? "The wait for " + what + " (\"" + m_path +
                                    "\") was cancelled, so nothing was done."
                      : error == EWOULDBLOCK
                          ? "Another process kept " + what + " locked for more than " +
                                DurationText(WaitLimit()) + " (\"" + m_path +
                                "\"), so nothing was done. Try again when it has finished."
                          : "The lock file \"" + m_path + "\" of " + what +
                                " could not be locked: " + Reason(error) + ".";
            // Only waits lost to another process, or cancelled, are recorded for Failure(). Open
            // errors and other lock errors are not.
            if (t_watch != nullptr && (stopped || error == EWOULDBLOCK)) {
                t_watch->m_failure = m_error;
            }
            return false;
        }
        // If the folder moved while this process waited, the locked file is no longer the store's.
        // It is closed, and the loop opens and locks whatever file is now at the path.
        if (StillAtPath(fd, m_path)) {
            m_fd = fd;
            return true;
        }
        ::close(fd);
    }
}

bool CStoreLock::Renew(const std::string& what)
{
    // The old descriptor stays open until the new lock has been tried, so the moved folder stays
    // locked meanwhile. m_fd is cleared first because Lock sets it only on success.
    const int old = m_fd;
    m_fd = -1;
    // Write mode makes the folder again at the old path if it is gone.
    m_mode = Mode::Write;
    const bool locked = Lock(std::chrono::steady_clock::now(), what);
    if (old >= 0) {
        ::close(old);
    }
    return locked;
}

bool CStoreLock::FirstVisit(const std::string& folder)
{
    static std::mutex mutex;
    static pid_t owner = 0;
    static std::set<std::string> visited;
    std::lock_guard lock(mutex);
    // A forked child inherits the set. A changed pid means a new process, so its first visits
    // start afresh.
    if (owner != ::getpid()) {
        owner = ::getpid();
        visited.clear();
    }
    // insert reports true only when the folder was not already in the set.
    return visited.insert(folder).second;
}

CStoreLock::WaitWatch::WaitWatch(std::function<void()> waiting, std::function<bool()> stop)
    : m_waiting(std::move(waiting)), m_stop(std::move(stop)), m_outer(t_watch)
{
    t_watch = this;
}

CStoreLock::WaitWatch::~WaitWatch()
{
    t_watch = m_outer;
}

std::string CStoreLock::WaitWatch::Failure()
{
    // Reads the innermost watch only: a failure recorded in an outer watch is not seen while an
    // inner one lives.
    return t_watch != nullptr ? t_watch->m_failure : std::string();
}

std::chrono::milliseconds CStoreLock::WaitLimit()
{
    return std::chrono::milliseconds(g_waitLimitMs.load());
}

void CStoreLock::SetWaitLimit(std::chrono::milliseconds limit)
{
    // Zero or a negative value restores the 30-second default.
    g_waitLimitMs = limit.count() > 0 ? limit.count() : kDefaultWaitLimit.count();
}
