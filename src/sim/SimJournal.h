// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include <json/value.h>

// Every request the simulated displays received, in arrival order, for tests
// to read back. Entries carry the serial of the display they reached ("" for
// a datagram no display was addressed by), a sequence number and the time
// since the journal was made.
class CSimJournal
{
public:
    CSimJournal();

    // Stamps the entry with "time_ms" unless it carries one (the time its
    // request arrived, when it is journaled after the reply).
    void Add(const std::string& display, Json::Value entry);
    int64_t ElapsedMs() const;
    // Entries of one display, or of all displays for an empty serial.
    Json::Value Entries(const std::string& display) const;
    void Clear(const std::string& display);

    // Puts a body into an entry: as "body" when it is short UTF-8 text,
    // otherwise as "body_md5"; "body_size" always.
    static void PutBody(Json::Value& entry, const std::string& body);

private:
    // Oldest entries go first once the journal holds this many.
    static constexpr size_t kMaxEntries = 20000;

    mutable std::mutex m_mutex;
    std::deque<std::pair<std::string, Json::Value>> m_entries;
    uint64_t m_nextSeq = 1;
    std::chrono::steady_clock::time_point m_start;
};
