// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/app/Log.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// What every fuzz target shares: a private folder for the files it reads and
// writes (also the per-user data folder, so nothing reaches the real user's
// files), log lines of every level formatted but thrown away, and a check
// that turns a broken property into a crash libFuzzer reports.
namespace fuzz {

// Created on first use and removed with everything in it at exit.
inline const std::string& PrivateFolder()
{
    struct Folder
    {
        Folder()
        {
            path = (std::filesystem::temp_directory_path() / "lumadesk-fuzz-XXXXXX").string();
            if (::mkdtemp(path.data()) == nullptr) {
                std::perror("mkdtemp");
                std::abort();
            }
            ::setenv("XDG_DATA_HOME", path.c_str(), 1);
        }
        ~Folder()
        {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
        std::string path;
    };
    static const Folder folder;
    return folder.path;
}

inline void Setup()
{
    PrivateFolder();
    LogFilePath = "/dev/null";
    LogThreshold = LOG_LEVEL_TRACE;
}

inline std::string Text(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

inline void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

} // namespace fuzz
