// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <json/value.h>

// What one round learnt of a display that answered: what discovery (or its
// page) says, and what its REST interface says when it answered over HTTP.
struct DisplayReading
{
    std::string sn;
    // Empty when the display did not announce one this round: the last
    // known name stays.
    std::string name;
    std::string model;
    std::string ip;
    // The REST reads answered; the fields below hold only then.
    bool reachable = false;
    int32_t brightnessPercent = 0;
    int32_t colorTemp = 0;
    // "hdmi" or "dvi".
    std::string input;
    // The playing program; empty when none of the display's programs plays.
    std::string program;
    int32_t programCount = 0;
};

// A watched display: its latest reading (the REST fields as last read) and
// its presence.
struct WatchedDisplay
{
    DisplayReading last;
    // Answered in one of the last kMissedRoundsOffline rounds.
    bool online = true;
    // The REST fields of `last` were ever read.
    bool read = false;
    int missedRounds = 0;
    std::chrono::system_clock::time_point lastSeen;
};

// One thing that happened to a display between two rounds.
struct WatchEvent
{
    enum class Kind
    {
        Appeared,
        Disappeared,
        // Answers discovery, not HTTP.
        Unreachable,
        Recovered,
        Changed,
        // The watch wrote what a schedule says should hold.
        Scheduled,
    };
    Kind kind = Kind::Appeared;
    std::string sn;
    // For Changed and Scheduled: the field ("name", "model", "ip", "brightness" in per cent,
    // "colorTemp", "input", "program", "programs") and its values.
    std::string field;
    Json::Value before;
    Json::Value after;

    static const char* KindName(Kind kind);
};

// The displays a watch follows, round by round, with the window's rule for
// presence: a display missing for kMissedRoundsOffline rounds in a row is
// offline. Turns each round into the events it brings, in serial order per
// round.
class CDisplayWatch
{
public:
    static constexpr int kMissedRoundsOffline = 3;

    // The displays that answered in this round, each once.
    std::vector<WatchEvent> Round(const std::vector<DisplayReading>& seen,
                                  std::chrono::system_clock::time_point now);
    // Forgets the displays the predicate no longer wants (their targets
    // changed); they leave without an event.
    std::vector<std::string> Keep(const std::function<bool(const WatchedDisplay&)>& wanted);
    // The watch itself set a display's field ("brightness" in per cent,
    // "input", "program"): the next round reads it without a change event.
    void Written(const std::string& sn, const std::string& field, const std::string& value);

    // By serial.
    const std::map<std::string, WatchedDisplay>& Displays() const { return m_displays; }

private:
    std::map<std::string, WatchedDisplay> m_displays;
};
