// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "sim/SimJournal.h"

#include "core/util/GlobalUtils.h"

namespace {

// Bodies longer than 64 KiB are journaled only by digest, whatever their content.
constexpr size_t kMaxTextBody = 64 * 1024;

// The size and NUL checks run first, so only bodies that could be kept as text are converted. For
// example, a 70000-byte ASCII body still goes to "body_md5".
bool IsPlainText(const std::string& body)
{
    if (body.size() > kMaxTextBody || body.find('\0') != std::string::npos) {
        return false;
    }
    // Invalid UTF-8 does not survive the round trip (it becomes U+FFFD).
    return CGlobalUtils::WideToUtf8(CGlobalUtils::Utf8ToWide(body)) == body;
}

} // namespace

CSimJournal::CSimJournal() : m_start(std::chrono::steady_clock::now()) {}

void CSimJournal::Add(const std::string& display, Json::Value entry)
{
    // An entry journaled after its reply already carries its arrival time. Only an entry without
    // one gets the time of this call.
    if (!entry.isMember("time_ms")) {
        entry["time_ms"] = static_cast<Json::Int64>(ElapsedMs());
    }
    entry["display"] = display;
    std::lock_guard lock(m_mutex);
    // The number is taken under the lock, so seq order matches deque order when threads add at
    // once. It keeps counting after Clear and after old entries are dropped.
    entry["seq"] = static_cast<Json::UInt64>(m_nextSeq++);
    m_entries.emplace_back(display, std::move(entry));
    // With kMaxEntries at 20000, the 20001st entry pushes out the entry holding the lowest seq.
    if (m_entries.size() > kMaxEntries) {
        m_entries.pop_front();
    }
}

int64_t CSimJournal::ElapsedMs() const
{
    const auto elapsed = std::chrono::steady_clock::now() - m_start;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

Json::Value CSimJournal::Entries(const std::string& display) const
{
    Json::Value out(Json::arrayValue);
    std::lock_guard lock(m_mutex);
    for (const auto& [owner, entry] : m_entries) {
        if (display.empty() || owner == display) {
            out.append(entry);
        }
    }
    return out;
}

void CSimJournal::Clear(const std::string& display)
{
    std::lock_guard lock(m_mutex);
    if (display.empty()) {
        m_entries.clear();
        return;
    }
    // Clearing one display keeps the other displays' entries and leaves m_nextSeq as it is.
    std::erase_if(m_entries, [&](const auto& item) { return item.first == display; });
}

void CSimJournal::PutBody(Json::Value& entry, const std::string& body)
{
    entry["body_size"] = static_cast<Json::UInt64>(body.size());
    if (IsPlainText(body)) {
        entry["body"] = body;
    } else {
        entry["body_md5"] =
            CGlobalUtils::Md5OfBytes(body.data(), static_cast<int32_t>(body.size()));
    }
}
