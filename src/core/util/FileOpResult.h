// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

// Outcome of an operation on the library or a drive: success, or a sentence
// the front end can show to the user as it is.
struct FileOpResult
{
    std::string error;

    bool Ok() const { return error.empty(); }
    static FileOpResult Success() { return {}; }
    static FileOpResult Failure(std::string message) { return {std::move(message)}; }
};

// Told before each file of a long operation how many of how many files are
// done. Returning false stops the operation before that file: it undoes what
// it wrote and fails with a message that says so.
using FileProgress = std::function<bool(size_t done, size_t total)>;
