// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/device/GroupItem.h"

#include <ctime>
#include <functional>
#include <map>
#include <string>

// Groups and cascades live only on this computer, in groups.json in the
// per-user Devices folder: {"data": [group, ...]} in the order the groups were
// first saved. Nothing is kept in memory; every call reads the file, and a
// change writes it back whole and atomically. A change holds the store
// against other threads and processes (the window and lumadesk-cli) by a lock
// on groups.json.lock, and fails, writing nothing, when it cannot get it in
// time.
class CGroupStore
{
public:
    enum class Update
    {
        Done,
        // The store holds no group of that serial number: nothing was written.
        Missing,
        // The store could not be read or written: nothing was written.
        Failed,
        // The rules refused the record: nothing was written.
        Refused,
    };
    // Sees the store as it is under the lock and the record about to be
    // written (its earlier version, when it had one, is still in `stored`):
    // why the record may not be written, or empty.
    using Rules = std::function<std::string(const std::map<std::string, GroupItem>& stored,
                                            const GroupItem& record)>;

    static std::string FilePath();

    // Keyed by "sn"; empty when the file is missing or unreadable.
    static std::map<std::string, GroupItem> LoadGroups();
    // LoadGroups for a caller that must not take a damaged store for an empty
    // one: `problem` is empty when the store was read or is missing. A file
    // that does not parse is moved aside (as a change copies it aside) and
    // `problem` says where to; one that cannot be read stays, and `problem`
    // says why.
    static std::map<std::string, GroupItem> LoadGroupsChecked(std::string& problem);
    // Appends the record as a new group under the lock. A serial the store
    // holds already becomes the next free one ("_2", "_3", ...), which is
    // written back to record.sn, so no stored record is ever replaced. The
    // rules, when given, decide against the store as it is then; a refusal
    // sets `refusal`. A file that cannot be read is never overwritten.
    [[nodiscard]] static Update AddGroup(GroupItem& record, const Rules& rules,
                                         std::string& refusal);
    // AddGroup without rules; false when the group was not stored.
    [[nodiscard]] static bool SaveGroup(GroupItem group);
    // Rewrites the file without the group; the file is written also when
    // nothing was removed. False when the store was not written.
    [[nodiscard]] static bool RemoveGroup(const std::string& sn);
    // Changes the stored group of that serial number as read under the lock,
    // so that a change made meanwhile by another process to another setting
    // stays. Never adds a group; a store that does not parse is left alone.
    // The rules, when given, see the changed record; a refusal sets `refusal`.
    [[nodiscard]] static Update UpdateGroup(const std::string& sn,
                                            const std::function<void(GroupItem&)>& change,
                                            const Rules& rules = {},
                                            std::string* refusal = nullptr);

    // The serial number for a group (or, with DEVICE_TYPE_CASCADE, a cascade)
    // made at `now`: "G%Y%m%d_%H_%M_%S" ("C..." for a cascade) in local time.
    // AddGroup makes it free in the store.
    static std::string NewGroupSn(std::time_t now, int type = DEVICE_TYPE_GROUP);
};
