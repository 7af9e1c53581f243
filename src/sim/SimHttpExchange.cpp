// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "sim/SimHttpExchange.h"

#include "core/util/GlobalUtils.h"

#include <algorithm>
#include <charconv>

// Each "%XX" becomes one byte and every other character is copied as it is. "%00" yields a NUL
// byte.
bool SimRequest::PercentDecode(const std::string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the '%': for "a%2", i is 1, and 1 + 2 >= 3 fails the decode.
        if (i + 2 >= text.size()) {
            return false;
        }
        unsigned value = 0;
        const char* digits = text.data() + i + 1;
        // from_chars has to consume exactly both characters as hexadecimal, in either case, so
        // "%2G" fails the decode.
        if (std::from_chars(digits, digits + 2, value, 16).ptr != digits + 2) {
            return false;
        }
        out += static_cast<char>(value);
        i += 2;
    }
    return true;
}

bool SimRequest::SetTarget(const std::string& requestTarget)
{
    target = requestTarget;
    const size_t question = target.find('?');
    rawPath = target.substr(0, question);
    segments.clear();
    query.clear();
    decodedPath.clear();
    // The fields are cleared before this check, so a target that does not begin with '/' leaves
    // them empty.
    if (rawPath.empty() || rawPath[0] != '/') {
        return false;
    }
    size_t start = 1;
    // The "<=" turns a trailing slash into an empty last segment: "/a/" gives ["a", ""], and "/"
    // gives [""] with decodedPath "/". Since "%2F" decodes within a segment, "/a%2Fb" yields one
    // segment "a/b" and decodedPath "/a/b".
    while (start <= rawPath.size()) {
        size_t slash = rawPath.find('/', start);
        if (slash == std::string::npos) {
            slash = rawPath.size();
        }
        std::string segment;
        if (!PercentDecode(rawPath.substr(start, slash - start), segment)) {
            return false;
        }
        segments.push_back(segment);
        decodedPath += "/" + segment;
        start = slash + 1;
    }
    if (question == std::string::npos) {
        return true;
    }
    const std::string queryText = target.substr(question + 1);
    size_t begin = 0;
    // A pair without '=' gets an empty value, an empty pair ("&&") sets the key "" to "", and a
    // repeated key keeps its last value.
    while (begin < queryText.size()) {
        size_t end = queryText.find('&', begin);
        if (end == std::string::npos) {
            end = queryText.size();
        }
        const std::string pair = queryText.substr(begin, end - begin);
        const size_t equals = pair.find('=');
        std::string key;
        std::string value;
        if (!PercentDecode(pair.substr(0, equals), key) ||
            (equals != std::string::npos && !PercentDecode(pair.substr(equals + 1), value))) {
            return false;
        }
        query[key] = value;
        begin = end + 1;
    }
    return true;
}

std::string SimRequest::QueryValue(const std::string& key) const
{
    auto found = query.find(key);
    // A missing key reads the same as a key with an empty value.
    return found == query.end() ? std::string() : found->second;
}

SimReply SimReply::Accepted()
{
    SimReply reply;
    reply.body = "{}\n";
    return reply;
}

SimReply SimReply::Json(const Json::Value& value, int status)
{
    SimReply reply;
    reply.status = status;
    reply.body = CGlobalUtils::ToJsonText(value);
    return reply;
}

SimReply SimReply::Error(int status, const std::string& message)
{
    Json::Value body(Json::objectValue);
    body["error"] = message;
    return Json(body, status);
}

size_t SimReply::Size() const
{
    return generate ? generatedSize : body.size();
}

void SimReply::AppendBody(size_t offset, size_t count, std::string& out) const
{
    // The count is clamped to the bytes left. With Size 10, offset 8 and count 64 it becomes 2,
    // and an offset past the end gives 0.
    count = std::min(count, Size() - std::min(offset, Size()));
    if (generate) {
        generate(offset, count, out);
    } else {
        AppendOverlap(body, 0, offset, count, out);
    }
}

void SimReply::AppendOverlap(std::string_view piece, size_t at, size_t offset, size_t count,
                             std::string& out)
{
    // The piece's range is intersected with the range asked for. A piece of 5 bytes at 12, with
    // offset 10 and count 4, gives from 12 and to 14, so piece[0..2) is appended.
    const size_t from = std::max(offset, at);
    const size_t to = std::min(offset + count, at + piece.size());
    if (from < to) {
        out.append(piece.substr(from - at, to - from));
    }
}
