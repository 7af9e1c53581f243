// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/util/GlobalUtils.h"
#include "core/util/Md5Digest.h"

#include <array>
#include <cstdio>
#include <unistd.h>
#include <vector>

std::string CGlobalUtils::Md5OfFile(const std::string& path)
{
    CMd5Digest digest;
    std::error_code error;
    const int fd = OpenRegularFile(path, error);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (file == nullptr && fd >= 0) {
        ::close(fd);
    }
    if (file != nullptr) {
        // The digest is fed 4096 bytes at a time; the stream reads the disk
        // 64 KiB at a time, so there are few enough reads to keep pace with
        // md5sum. Memory stays flat for any size of file.
        std::vector<char> streamBuffer(size_t{64} << 10);
        std::setvbuf(file, streamBuffer.data(), _IOFBF, streamBuffer.size());
        std::array<unsigned char, 4096> chunk;
        size_t count;
        while ((count = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
            digest.Update(chunk.data(), count);
        }
        std::fclose(file);
    }
    return digest.Finish();
}

std::string CGlobalUtils::Md5OfBytes(const void* data, int32_t length)
{
    CMd5Digest digest;
    if (length > 0) {
        digest.Update(data, static_cast<size_t>(length));
    }
    return digest.Finish();
}
