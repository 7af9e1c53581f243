// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/util/GlobalUtils.h"

#include "core/util/Md5Digest.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <mutex>
#include <signal.h>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 4096;
constexpr std::string_view kTempPrefix = ".tmp-";

// Position of the last '/', or npos when there is none or it stands first.
size_t LastSlashAfterStart(const std::string& path)
{
    size_t pos = path.rfind('/');
    return (pos == std::string::npos || pos == 0) ? std::string::npos : pos;
}

// A name in the target's folder that no other writer of this process uses;
// kept short so that a long target name still leaves room for it.
std::string TempNameBeside(const std::string& path)
{
    static std::atomic<unsigned> counter{0};
    const size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return folder + std::string(kTempPrefix) + std::to_string(::getpid()) + "-" +
           std::to_string(counter++);
}

// A new, empty file beside `path` for ReplaceWithTemp; -1 when none can be made.
int CreateTempBeside(const std::string& path, std::string& temp, mode_t mode = 0666)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = TempNameBeside(path);
        // 0666 lets the umask decide, as for any newly created file.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || (errno != EEXIST && errno != EINTR)) {
            return fd;
        }
    }
    return -1;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno != EINTR) {
            return false;
        }
        if (written > 0) {
            data += written;
            size -= static_cast<size_t>(written);
        }
    }
    return true;
}

// The folder that holds `path`, as the rename sees it.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The writer's process id in a temporary file's name, 0 when it is none.
pid_t TempWriter(const std::string& name)
{
    if (!name.starts_with(kTempPrefix)) {
        return 0;
    }
    const char* begin = name.data() + kTempPrefix.size();
    const char* end = name.data() + name.size();
    pid_t pid = 0;
    const auto [dash, error] = std::from_chars(begin, end, pid);
    if (error != std::errc() || dash == begin || dash == end || *dash != '-' || pid <= 0) {
        return 0;
    }
    unsigned counter = 0;
    const auto [rest, counterError] = std::from_chars(dash + 1, end, counter);
    return counterError == std::errc() && rest == end && rest != dash + 1 ? pid : 0;
}

// Puts the written temporary file in place of `path` with one rename, so a
// crash leaves the old file or the new one, never a torn one; the folder is
// synced after it, so a power loss does not undo it either. Closes `fd`; the
// temporary file goes when anything failed.
bool ReplaceWithTemp(int fd, const std::string& temp, const std::string& path, bool ok,
                     bool keepMode = true)
{
    // A replaced file keeps its permissions where the file system has them;
    // FAT drives refuse the change, and the contents matter more.
    struct stat old;
    if (ok && keepMode && ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        (void)::fchmod(fd, old.st_mode & 07777);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    return CGlobalUtils::SyncFolder(FolderOf(path));
}

// Removes what it can and goes on past entries it cannot remove. Symbolic
// links are removed, never followed.
void RemoveTree(const fs::path& path)
{
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() == fs::file_type::directory) {
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
            entries.push_back(it->path());
        }
        for (const auto& entry : entries) {
            RemoveTree(entry);
        }
    }
    fs::remove(path, ec);
}

// Streams the rest of `in` to `out`: in the kernel where the two file systems
// allow it, else through a fixed buffer.
bool CopyContents(int in, int out)
{
    for (;;) {
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
        if (copied == 0) {
            return true;
        }
        if (copied < 0 && errno != EINTR) {
            break;
        }
    }
    std::vector<char> buffer(size_t{1} << 17);
    for (;;) {
        const ssize_t count = ::read(in, buffer.data(), buffer.size());
        if (count == 0) {
            return true;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(count))) {
            return false;
        }
    }
}

// A read that retries after a signal; the count, 0 at the end, -1 on failure.
ssize_t ReadSome(int fd, char* data, size_t size)
{
    ssize_t count;
    do {
        count = ::read(fd, data, size);
    } while (count < 0 && errno == EINTR);
    return count;
}

bool HashRest(int fd, CMd5Digest& digest)
{
    std::vector<char> buffer(size_t{1} << 17);
    for (;;) {
        const ssize_t count = ReadSome(fd, buffer.data(), buffer.size());
        if (count <= 0) {
            return count == 0;
        }
        digest.Update(buffer.data(), static_cast<size_t>(count));
    }
}

// Streams the rest of `in` to `out` and into the digest, reading it once. A
// helper thread reads each piece into a ring of buffers and writes it; this
// thread hashes the pieces as they arrive, so the copy and the digest run
// side by side and memory stays at the ring's size.
bool CopyHashing(int in, int out, CMd5Digest& digest)
{
    constexpr size_t kSlots = 4;
    constexpr size_t kPiece = size_t{1} << 20;
    // Writeback of what was written starts every this many bytes, so that the
    // final fsync has little left to wait for.
    constexpr off_t kWritebackStep = off_t{16} << 20;
    std::vector<std::vector<char>> slots(kSlots, std::vector<char>(kPiece));
    std::vector<size_t> sizes(kSlots, 0);
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t read = 0;   // pieces read, each ready for hashing
    uint64_t hashed = 0; // pieces hashed, their slots free again once written
    bool ended = false;
    bool failed = false;

    std::thread io([&] {
        off_t written = 0;
        off_t startedWriteback = 0;
        for (uint64_t piece = 0;; ++piece) {
            const size_t slot = piece % kSlots;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return piece - hashed < kSlots; });
            }
            const ssize_t count = ReadSome(in, slots[slot].data(), kPiece);
            {
                std::lock_guard lock(mutex);
                if (count <= 0) {
                    failed = count < 0;
                    ended = true;
                } else {
                    sizes[slot] = static_cast<size_t>(count);
                    ++read;
                }
            }
            changed.notify_all();
            if (count <= 0) {
                return;
            }
            if (!WriteAll(out, slots[slot].data(), static_cast<size_t>(count))) {
                std::lock_guard lock(mutex);
                failed = ended = true;
                changed.notify_all();
                return;
            }
            written += count;
            if (written - startedWriteback >= kWritebackStep) {
                ::sync_file_range(out, startedWriteback, written - startedWriteback,
                                  SYNC_FILE_RANGE_WRITE);
                startedWriteback = written;
            }
        }
    });
    for (uint64_t piece = 0;; ++piece) {
        const size_t slot = piece % kSlots;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return read > piece || ended; });
            if (read <= piece || failed) {
                break;
            }
        }
        digest.Update(slots[slot].data(), sizes[slot]);
        {
            std::lock_guard lock(mutex);
            ++hashed;
        }
        changed.notify_all();
    }
    io.join();
    return !failed;
}

// CopyFileTo, hashing the contents into `digest` when one is given.
bool CopyFile(const std::string& source, const std::string& target, CMd5Digest* digest)
{
    std::error_code error;
    const int in = CGlobalUtils::OpenRegularFile(source, error);
    if (in < 0) {
        // Onto itself there is nothing to copy, even when nothing is there.
        return source == target;
    }
    struct stat from;
    struct stat to;
    bool ok = ::fstat(in, &from) == 0;
    // The same file, or another spelling of it: it is already there, and the
    // digest is of what is there.
    if (ok && (source == target || (::lstat(target.c_str(), &to) == 0 && from.st_dev == to.st_dev &&
                                    from.st_ino == to.st_ino))) {
        ok = digest == nullptr || HashRest(in, *digest);
        ::close(in);
        return ok;
    }
    std::string temp;
    const int out = ok ? CreateTempBeside(target, temp) : -1;
    // Contents only, like cp without -p: FAT drives refuse the mode change a
    // full copy would make.
    ok = out >= 0 &&
         ReplaceWithTemp(out, temp, target,
                         digest != nullptr ? CopyHashing(in, out, *digest) : CopyContents(in, out));
    ::close(in);
    return ok;
}

} // namespace

uint32_t CGlobalUtils::ReadFileToString(const std::string& path, std::string& out)
{
    const size_t before = out.size();
    std::error_code error;
    ReadFileToString(path, out, error);
    return static_cast<uint32_t>(out.size() - before);
}

int CGlobalUtils::OpenRegularFile(const std::string& path, std::error_code& error)
{
    error.clear();
    int fd;
    // Not blocking: opening a pipe for reading would wait for a writer.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error.assign(errno, std::generic_category());
        return -1;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        error.assign(errno, std::generic_category());
    } else if (S_ISDIR(info.st_mode)) {
        error = std::make_error_code(std::errc::is_a_directory);
    } else if (!S_ISREG(info.st_mode)) {
        error = std::make_error_code(std::errc::invalid_argument);
    } else if (const int flags = ::fcntl(fd, F_GETFL);
               flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error.assign(errno, std::generic_category());
    }
    if (error) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool CGlobalUtils::ReadFileToString(const std::string& path, std::string& out,
                                    std::error_code& error)
{
    const int fd = OpenRegularFile(path, error);
    if (fd < 0) {
        return false;
    }
    std::array<char, kChunk> buffer;
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count > 0) {
            out.append(buffer.data(), static_cast<size_t>(count));
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            error.assign(errno, std::generic_category());
            break;
        }
    }
    ::close(fd);
    return !error;
}

bool CGlobalUtils::WriteStringToFile(const std::string& path, const std::string& text,
                                     bool ownerOnly)
{
    const std::string parent = GetParentPath(path);
    if (!PathExists(parent)) {
        CreateDirectoryRecursive(parent);
    }
    std::string temp;
    // Owner-only from its creation: no other user can open it meanwhile.
    const int fd = CreateTempBeside(path, temp, ownerOnly ? 0600 : 0666);
    if (fd < 0) {
        return false;
    }
    return ReplaceWithTemp(fd, temp, path, WriteAll(fd, text.data(), text.size()), !ownerOnly);
}

bool CGlobalUtils::RestrictToOwner(const std::string& path)
{
    // Non-blocking and without following a link: whatever sits at the path,
    // only a regular file of ours has its mode changed.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    struct stat info
    {
    };
    const bool done =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        ((info.st_mode & 07777) == (S_IRUSR | S_IWUSR) || ::fchmod(fd, S_IRUSR | S_IWUSR) == 0);
    ::close(fd);
    return done;
}

bool CGlobalUtils::PathExists(const std::string& path)
{
    if (path.empty()) {
        return false;
    }
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool CGlobalUtils::IsDirectory(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

int64_t CGlobalUtils::GetFileLength(const std::string& path)
{
    std::error_code ec;
    if (path.empty()) {
        return 0;
    }
    auto size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<int64_t>(size);
}

void CGlobalUtils::DeletePathRecursive(const std::string& path)
{
    if (!PathExists(path)) {
        return;
    }
    RemoveTree(path);
}

bool CGlobalUtils::CreateDirectoryRecursive(const std::string& path)
{
    // A link where a folder should be could lead anywhere: it is no folder.
    const auto isFolder = [&path] {
        std::error_code ec;
        return fs::symlink_status(path, ec).type() == fs::file_type::directory;
    };
    if (PathExists(path)) {
        return isFolder();
    }
    const std::string parent = GetParentPath(path);
    // A path that cannot be split further has itself as parent: stop there.
    if (parent.empty() || parent == path) {
        return false;
    }
    if (!PathExists(parent)) {
        CreateDirectoryRecursive(parent);
    }
    std::error_code ec;
    if (fs::create_directory(path, ec)) {
        SyncFolder(parent);
    }
    // Report what is on disk: a folder that could not be made is a failure.
    return isFolder();
}

bool CGlobalUtils::CopyFileTo(const std::string& source, const std::string& target)
{
    return CopyFile(source, target, nullptr);
}

bool CGlobalUtils::CopyFileWithMd5(const std::string& source, const std::string& target,
                                   std::string& md5)
{
    CMd5Digest digest;
    if (!CopyFile(source, target, &digest)) {
        return false;
    }
    md5 = digest.Finish();
    return true;
}

std::vector<std::string> CGlobalUtils::ListFiles(const std::string& folder,
                                                 const std::string& pattern)
{
    std::vector<std::string> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        return files;
    }
    // "*.*" matches every name, as it does on the platform the layout comes from.
    const bool all = pattern == "*.*" || pattern == "*";
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_directory(typeEc)) {
            continue;
        }
        const std::string name = it->path().filename().string();
        if (IsTempFileName(name)) {
            continue;
        }
        if (all || ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) {
            files.push_back(JoinPath(folder, name));
        }
    }
    return files;
}

std::string CGlobalUtils::JoinPath(const std::string& a, const std::string& b)
{
    const bool aEnds = !a.empty() && a.back() == '/';
    const bool bStarts = !b.empty() && b.front() == '/';
    return (aEnds || bStarts) ? a + b : a + "/" + b;
}

std::string CGlobalUtils::GetParentPath(const std::string& path)
{
    size_t pos = LastSlashAfterStart(path);
    return pos == std::string::npos ? path : path.substr(0, pos);
}

std::string CGlobalUtils::GetFileName(const std::string& path)
{
    size_t pos = LastSlashAfterStart(path);
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string CGlobalUtils::GetFileTitle(const std::string& path)
{
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (slash == std::string::npos || dot == std::string::npos || slash >= dot) {
        return path;
    }
    return path.substr(slash + 1, dot - slash - 1);
}

bool CGlobalUtils::GetModuleFolder(std::string& out)
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return false;
    }
    out = GetParentPath(exe.string());
    return true;
}

std::string CGlobalUtils::FormatSizeKB(int64_t bytes)
{
    // Rounds up without overflowing near the top of the range.
    const int64_t rounded = bytes >= 0 ? bytes / 1024 + (bytes % 1024 != 0) : (bytes + 1023) / 1024;
    const auto kb = static_cast<int32_t>(rounded);
    std::string digits = std::to_string(kb);
    std::string out;
    size_t start = (!digits.empty() && digits[0] == '-') ? 1 : 0;
    out.append(digits, 0, start);
    for (size_t i = start; i < digits.size(); ++i) {
        if (i > start && (digits.size() - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return out + " KB";
}

std::u16string CGlobalUtils::Utf8ToWide(const std::string& text)
{
    std::u16string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = std::min(text.find('\0'), text.size());
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        // Sequence length and the range of the second byte, which rules out
        // overlong forms, surrogates and values past U+10FFFF.
        size_t len = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (c < 0x80) {
            len = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            lo = c == 0xE0 ? 0xA0 : 0x80;
            hi = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF;
        }
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        size_t k = 1;
        for (; k < len && i + k < n; ++k) {
            const unsigned char b = s[i + k];
            if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) {
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        if (len == 0 || k < len) {
            // One replacement character per maximal invalid prefix.
            out += u'\uFFFD';
            i += k;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}

std::string CGlobalUtils::WideToUtf8(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size() && text[i] != u'\0'; ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

bool CGlobalUtils::IsTempFileName(const std::string& name)
{
    return TempWriter(name) != 0;
}

void CGlobalUtils::RemoveStaleTempFiles(const std::string& folder)
{
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const pid_t writer = TempWriter(it->path().filename().string());
        std::error_code typeEc;
        // No signal is sent: only whether the process exists is asked.
        if (writer != 0 && it->symlink_status(typeEc).type() == fs::file_type::regular &&
            ::kill(writer, 0) != 0 && errno == ESRCH) {
            ::unlink(it->path().c_str());
        }
    }
}

bool CGlobalUtils::SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // A folder that may be written but not read cannot be synced at all.
        return errno == EACCES;
    }
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    ::close(fd);
    return synced;
}
