// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/programs/ProgramFiles.h"

#include "core/programs/ProgramInfo.h"
#include "core/util/GlobalUtils.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <unistd.h>

namespace {

// The extension of the file name in lower case; empty when there is none.
std::string Extension(const std::string& path)
{
    // Only the last dot counts: "clip.tar.GZ" gives "gz", "photo." gives "", and ".png" gives ""
    // because a leading dot starts no extension.
    const std::string name = CGlobalUtils::GetFileName(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return "";
    }
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) {
        // The cast to unsigned char keeps bytes above 0x7f from reaching tolower as negative
        // values, which is undefined.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension;
}

// Whether the first bytes of a file are those its extension promises.
bool StartsAsItsKind(const std::string& extension, std::string_view head)
{
    const auto at = [&head](size_t offset, std::string_view bytes) {
        // False when the head is too short, so a short file fails the check instead of being read
        // past its end.
        return head.size() >= offset + bytes.size() && head.substr(offset, bytes.size()) == bytes;
    };
    using namespace std::string_view_literals;
    if (extension == "jpg") {
        return at(0, "\xff\xd8\xff"sv);
    }
    if (extension == "png") {
        return at(0, "\x89PNG\r\n\x1a\n"sv);
    }
    if (extension == "bmp") {
        // "BM", then the size of the header that describes the picture.
        if (!at(0, "BM") || head.size() < 18) {
            return false;
        }
        // A little-endian 32-bit value from bytes 14 to 17: bytes 28 00 00 00 give 40.
        const auto size = static_cast<uint32_t>(static_cast<unsigned char>(head[14]) |
                                                static_cast<unsigned char>(head[15]) << 8 |
                                                static_cast<unsigned char>(head[16]) << 16 |
                                                static_cast<unsigned char>(head[17]) << 24);
        // Any other header size is refused.
        return size == 12 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108 ||
               size == 124;
    }
    if (extension == "gif") {
        return at(0, "GIF87a") || at(0, "GIF89a");
    }
    if (extension == "tiff") {
        return at(0, "II*\0"sv) || at(0, "MM\0*"sv);
    }
    if (extension == "mp4" || extension == "mov") {
        // A box of the ISO media file format.
        for (const char* box : {"ftyp", "moov", "mdat", "wide", "free", "skip", "pnot"}) {
            if (at(4, box)) {
                return true;
            }
        }
        return false;
    }
    // Computed once and shared by the mpg, vod and dat checks.
    const bool mpeg = at(0, "\0\0\x01\xba"sv) || at(0, "\0\0\x01\xb3"sv);
    if (extension == "mpg" || extension == "vod") {
        return mpeg;
    }
    if (extension == "dat") {
        return mpeg || (at(0, "RIFF") && at(8, "CDXA"));
    }
    if (extension == "avi") {
        return at(0, "RIFF") && at(8, "AVI ");
    }
    if (extension == "flv") {
        return at(0, "FLV\x01"sv);
    }
    // Any extension not handled above is refused.
    return (extension == "rm" || extension == "rmvb") && at(0, ".RMF");
}

} // namespace

int CProgramFiles::TargetIndexOfHeight(int32_t height)
{
    // Linear search in table order. A height of 756 gives 1, while 1080 gives 0, the same as the
    // first target's own height.
    for (int i = 0; i < kProgramTargetCount; ++i) {
        if (kProgramTargets[i].height == height) {
            return i;
        }
    }
    return 0;
}

int CProgramFiles::TargetIndexOfText(const std::string& text)
{
    // Exact, case-sensitive match on the item text.
    for (int i = 0; i < kProgramTargetCount; ++i) {
        if (text == kProgramTargets[i].text) {
            return i;
        }
    }
    return -1;
}

int32_t CProgramFiles::TypeOfFile(const std::string& path)
{
    const std::string extension = Extension(path);
    // The extension is already lower case, so "PHOTO.PNG" is a picture.
    for (const char* picture : {"jpg", "png", "bmp", "gif", "tiff"}) {
        if (extension == picture) {
            return PROGRAM_ITEM_PICTURE;
        }
    }
    for (const char* video : {"mp4", "mpg", "avi", "mov", "vod", "dat", "flv", "rmvb", "rm"}) {
        if (extension == video) {
            return PROGRAM_ITEM_VIDEO;
        }
    }
    return 0;
}

std::string CProgramFiles::CheckMediaFile(const std::string& path)
{
    const std::string name = CGlobalUtils::GetFileName(path);
    const int32_t type = TypeOfFile(path);
    if (type == 0) {
        return "The file \"" + name +
               "\" is neither a picture (.jpg .png .bmp .gif .tiff) nor a video (.mp4 .mpg .avi "
               ".mov .vod .dat .flv .rmvb .rm).";
    }
    // Built before opening, so a file that cannot be opened gets the same message as one whose
    // bytes do not match.
    const std::string unreadable =
        type == PROGRAM_ITEM_PICTURE ? NotAPicture(path)
                                     : "The file \"" + name + "\" is not a video that can be read.";
    std::error_code error;
    const int fd = CGlobalUtils::OpenRegularFile(path, error);
    if (fd < 0) {
        return unreadable;
    }
    // 32 bytes cover every check: the deepest reads bytes 14 to 17 (bmp) and 8 to 11 (RIFF types).
    std::array<char, 32> head{};
    size_t got = 0;
    while (got < head.size()) {
        // Short reads continue, EINTR is retried, and end of file or an error stops with the bytes
        // read so far.
        const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got == 0) {
        return "The file \"" + name + "\" is empty.";
    }
    // Only the bytes actually read are checked, so a file shorter than a signature fails.
    return StartsAsItsKind(Extension(path), std::string_view(head.data(), got)) ? "" : unreadable;
}

std::string CProgramFiles::NotAPicture(const std::string& path)
{
    // Built from the file name alone; the file is not opened.
    return "The file \"" + CGlobalUtils::GetFileName(path) +
           "\" is not a picture that can be read.";
}
