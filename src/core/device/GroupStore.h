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
    };

    static std::string FilePath();

    // Keyed by "sn"; empty when the file is missing or unreadable.
    static std::map<std::string, GroupItem> LoadGroups();
    // Replaces the stored group with the same "sn" in place, or appends it.
    // False when the store was not written: the caller must not act as if
    // the group were stored. A file that cannot be read is never overwritten.
    [[nodiscard]] static bool SaveGroup(GroupItem group);
    // Rewrites the file without the group; the file is written also when
    // nothing was removed. False when the store was not written.
    [[nodiscard]] static bool RemoveGroup(const std::string& sn);
    // Changes the stored group of that serial number as read under the lock,
    // so that a change made meanwhile by another process to another setting
    // stays. Never adds a group; a store that does not parse is left alone.
    [[nodiscard]] static Update UpdateGroup(const std::string& sn,
                                            const std::function<void(GroupItem&)>& change);

    // The serial number for a group (or, with DEVICE_TYPE_CASCADE, a cascade)
    // made at `now`: "G%Y%m%d_%H_%M_%S" ("C..." for a cascade) in local time,
    // followed by "_2", "_3", ... when a stored group has it already.
    static std::string NewGroupSn(std::time_t now, int type = DEVICE_TYPE_GROUP);
};
