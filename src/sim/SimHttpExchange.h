// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

// One HTTP request as the simulator's handlers see it, apart from the server
// library: the target as it came and its decoded path segments.
struct SimRequest
{
    std::string method;
    std::string target;      // path and query exactly as received
    std::string rawPath;     // target without the query
    std::string decodedPath; // "/" + the decoded segments joined by "/"
    std::vector<std::string> segments;
    std::map<std::string, std::string> query;
    std::map<std::string, std::string> headers;
    std::string contentType;
    std::string body;
    std::string peer;  // "a.b.c.d:port"
    std::string local; // the address the request came in on

    // Splits the target; false when a segment or query is not valid
    // percent-encoding.
    bool SetTarget(const std::string& requestTarget);
    std::string QueryValue(const std::string& key) const;

    // "%20" -> " " and so on; '+' stays '+', as it does in a path.
    static bool PercentDecode(const std::string& text, std::string& out);
};

struct SimReply
{
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    // Hostile replies: after the body, spaces that never end, sent at full
    // speed or trickled (the body too) at two bytes a second.
    enum class Stream
    {
        None,
        Endless,
        Trickle,
    };
    Stream stream = Stream::None;
    // A body too long to hold (hostile replies of many MiB): its length and
    // what appends any stretch of it, so that it is written piece by piece
    // as it goes out. Unset: the body is `body`.
    using Writer = std::function<void(size_t offset, size_t count, std::string& out)>;
    size_t generatedSize = 0;
    Writer generate;

    size_t Size() const;
    // Appends the body's bytes from offset on, at most count of them.
    void AppendBody(size_t offset, size_t count, std::string& out) const;
    // Appends what of piece, found at `at` in a body, falls in [offset, offset + count).
    static void AppendOverlap(std::string_view piece, size_t at, size_t offset, size_t count,
                              std::string& out);

    // The display's answer to an accepted configuration write: "{}" and a line feed.
    static SimReply Accepted();
    static SimReply Json(const Json::Value& value, int status = 200);
    static SimReply Error(int status, const std::string& message);
};
