#include "core/util/GlobalUtils.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fnmatch.h>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 4096;

// Position of the last '/', or npos when there is none or it stands first.
size_t LastSlashAfterStart(const std::string& path)
{
    size_t pos = path.rfind('/');
    return (pos == std::string::npos || pos == 0) ? std::string::npos : pos;
}

} // namespace

uint32_t CGlobalUtils::ReadFileToString(const std::string& path, std::string& out)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return 0;
    }
    uint32_t total = 0;
    std::array<char, kChunk> buffer;
    size_t count;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        out.append(buffer.data(), count);
        total += static_cast<uint32_t>(count);
    }
    std::fclose(file);
    return total;
}

bool CGlobalUtils::WriteStringToFile(const std::string& path, const std::string& text)
{
    const std::string parent = GetParentPath(path);
    if (!PathExists(parent)) {
        CreateDirectoryRecursive(parent);
    }
    // Write beside the target, then rename over it: a crash leaves the old
    // file or the new one, never a torn one.
    std::string temp = path + ".tmp-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    const char* data = text.data();
    size_t left = text.size();
    bool ok = true;
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            ok = false;
            break;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) {
        // mkstemp creates 0600; give the file the usual permissions.
        std::error_code ec;
        fs::permissions(temp,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read,
                        ec);
        ok = std::rename(temp.c_str(), path.c_str()) == 0;
    }
    if (!ok) {
        ::unlink(temp.c_str());
    }
    return ok;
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
    std::error_code ec;
    fs::remove_all(path, ec);
}

bool CGlobalUtils::CreateDirectoryRecursive(const std::string& path)
{
    if (PathExists(path)) {
        return IsDirectory(path);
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
    fs::create_directory(path, ec);
    return true;
}

bool CGlobalUtils::CopyFileTo(const std::string& source, const std::string& target)
{
    if (source == target) {
        return true;
    }
    std::error_code ec;
    return fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec) && !ec;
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
    for (const auto& entry : it) {
        std::error_code typeEc;
        if (entry.is_directory(typeEc)) {
            continue;
        }
        const std::string name = entry.path().filename().string();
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
    const auto kb = static_cast<int32_t>((bytes + 1023) / 1024);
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

std::map<std::string, std::string> CGlobalUtils::GetRemovableDrives()
{
    return GetRemovableDrives("/proc/self/mountinfo", "/sys/class/block");
}

std::map<std::string, std::string> CGlobalUtils::GetRemovableDrives(const std::string&,
                                                                    const std::string&)
{
    // Filled in with the program library's USB support.
    return {};
}

std::u16string CGlobalUtils::Utf8ToWide(const std::string& text)
{
    std::u16string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.c_str());
    const size_t n = text.find('\0') == std::string::npos ? text.size() : text.find('\0');
    size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if (c >= 0xC2 && c <= 0xF4) {
            len = c < 0xE0 ? 2 : (c < 0xF0 ? 3 : 4);
            char32_t value = c & (0x3F >> (len - 1));
            size_t k = 1;
            for (; k < len && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k) {
                value = (value << 6) | (s[i + k] & 0x3F);
            }
            const bool overlong = (len == 3 && value < 0x800) || (len == 4 && value < 0x10000);
            if (k == len && !overlong && value <= 0x10FFFF &&
                !(value >= 0xD800 && value <= 0xDFFF)) {
                cp = value;
            } else {
                // A broken sequence becomes one replacement character for its
                // valid prefix.
                len = k;
            }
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
