#include "core/programs/ProgramFiles.h"

#include "core/programs/ProgramInfo.h"
#include "core/util/GlobalUtils.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <unistd.h>

int CProgramFiles::TargetIndexOfHeight(int32_t height)
{
    for (int i = 0; i < kProgramTargetCount; ++i) {
        if (kProgramTargets[i].height == height) {
            return i;
        }
    }
    return 0;
}

int CProgramFiles::TargetIndexOfText(const std::string& text)
{
    for (int i = 0; i < kProgramTargetCount; ++i) {
        if (text == kProgramTargets[i].text) {
            return i;
        }
    }
    return -1;
}

int32_t CProgramFiles::TypeOfFile(const std::string& path)
{
    const std::string name = CGlobalUtils::GetFileName(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return 0;
    }
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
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

bool CProgramFiles::IsPicture(const std::string& path)
{
    std::error_code error;
    const int fd = CGlobalUtils::OpenRegularFile(path, error);
    if (fd < 0) {
        return false;
    }
    std::array<unsigned char, 8> head{};
    size_t got = 0;
    while (got < head.size()) {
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
    const auto startsWith = [&](std::initializer_list<unsigned char> bytes) {
        return got >= bytes.size() && std::equal(bytes.begin(), bytes.end(), head.begin());
    };
    return startsWith({0xff, 0xd8, 0xff}) ||                                 // JPEG
           startsWith({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}) ||      // PNG
           startsWith({'B', 'M'}) ||                                         // BMP
           startsWith({'G', 'I', 'F', '8', '7', 'a'}) ||                     // GIF
           startsWith({'G', 'I', 'F', '8', '9', 'a'}) ||                     //
           startsWith({'I', 'I', '*', 0}) || startsWith({'M', 'M', 0, '*'}); // TIFF
}

std::string CProgramFiles::NotAPicture(const std::string& path)
{
    return "The file \"" + CGlobalUtils::GetFileName(path) +
           "\" is not a picture that can be read.";
}
