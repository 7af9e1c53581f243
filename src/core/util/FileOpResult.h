#pragma once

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
