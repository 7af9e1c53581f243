// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/device/DeviceItem.h"
#include "core/device/GroupItem.h"
#include "core/device/GroupStore.h"
#include "core/net/TerminalCall.h"

#include <chrono>
#include <ctime>
#include <map>
#include <string>
#include <vector>

// How groups and cascades are made, whoever makes them (the window, its
// cascade wizard, lumadesk-cli): the checks on the displays, what each
// member of a cascade is given, and the records the store keeps.
class CGroupSetup
{
public:
    static constexpr int kMinCascade = 2;
    static constexpr int kMaxCascade = 6;
    // What a new group and a cascade's members start with.
    static constexpr int32_t kBrightness = 20;
    static constexpr int32_t kColorTemp = 6500;
    static constexpr const char* kTestModeProgram = "$SYS$TEST_MODE.vsn";
    // Between the requests to one display, which it takes one at a time.
    static constexpr std::chrono::milliseconds kRequestPause{200};

    enum class CascadeCheck
    {
        Ok,
        TooFew,
        TooMany,
        // `text` lists each display's model.
        Models,
        // `text` lists each display's canvas (its dimension).
        Canvas,
    };
    // Displays keyed by serial, with their dimension read. Besides Ok,
    // `text` is the window's message for the refusal.
    static CascadeCheck CheckCascade(const std::map<std::string, DeviceItem>& displays,
                                     std::string& text);

    // The wizard's first step for one display, in order: its own picture on
    // its DVI input at offset 0, 0, showing its name and serial number.
    static std::vector<TerminalCall> IdentifyCalls(const DeviceItem& device);
    // The display at `position` (0 at the left) gets its slice of the
    // picture, in order: the offset position x its width; the first plays the
    // position numbers, the others show the HDMI chain; the brightness and
    // colour temperature of a new cascade.
    static std::vector<TerminalCall> ArrangeCalls(const DeviceItem& device, int position);

    // New records with their serial for `now`, type, model, the name trimmed
    // and the settings a new group or cascade has. Create stores them.
    static GroupItem NewGroup(const std::string& name, std::vector<DeviceItem> members,
                              std::time_t now);
    // Members left to right.
    static GroupItem NewCascade(const std::string& name, std::vector<DeviceItem> members,
                                std::time_t now);
    // "Cascade N": N one more than the groups the store holds, or the next
    // number no stored group is named with.
    static std::string NextCascadeName();

    // The name without the white space around it.
    static std::string TrimName(const std::string& name);
    // Why the record's name cannot stand beside the `stored` groups, or
    // empty: it is empty, longer than a program name may be, not UTF-8, holds
    // a control character, is the name of another stored group, or the serial
    // of a stored group or of a display (a member of a stored group or of the
    // record, or one of `known`, the displays the caller has seen). Serials
    // compare without regard to case, as front ends take them.
    static std::string NameRefusal(const std::map<std::string, GroupItem>& stored,
                                   const GroupItem& record,
                                   const std::vector<std::string>& known = {});
    // Why the `joining` members of the record cannot be in it, or empty: a
    // display is in one group or cascade only, and in it once.
    static std::string MemberRefusal(const std::map<std::string, GroupItem>& stored,
                                     const GroupItem& record,
                                     const std::vector<DeviceItem>& joining);
    // The stored group or cascade other than `except` that holds the
    // display; null when none does.
    static const GroupItem* GroupOf(const std::map<std::string, GroupItem>& stored,
                                    const std::string& serial, const std::string& except = {});

    // Stores a new record (NewGroup, NewCascade) as CGroupStore::AddGroup
    // does, its name and members checked under the store's lock against the
    // store as it is then; Refused with the reason in `refusal`.
    static CGroupStore::Update Create(GroupItem& record, const std::vector<std::string>& known,
                                      std::string& refusal);
    // The rules for a stored group's new name (NameRefusal); a name that
    // stays as stored passes.
    static CGroupStore::Rules NameRules(std::vector<std::string> known);
    // Gives the stored group or cascade the name, trimmed and checked by
    // NameRules; `name` becomes the name stored.
    static CGroupStore::Update Rename(const std::string& sn, std::string& name,
                                      const std::vector<std::string>& known, std::string& refusal);
};
