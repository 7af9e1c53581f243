// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/device/GroupStore.h"

#include "core/app/Log.h"
#include "core/app/UserFolders.h"
#include "core/util/GlobalUtils.h"
#include "core/util/StoreLock.h"

#include <json/value.h>

#include <filesystem>
#include <mutex>

namespace {

// Handed to every CStoreLock taken here, as the description of what the lock guards.
constexpr const char* kStore = "the group store";

// The mutex is a function-local static, so every call in this process shares one. CStoreLock takes
// it together with the lock file, which holds the store against other threads of this process as
// well as against other processes.
std::mutex& StoreMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The first time this process opens a Devices folder, the temporary files of
// writers that were killed there go.
void SweepOnce()
{
    const std::string folder = CUserFolders::DevicesFolder();
    // FirstVisit lets the sweep run at most once per folder in a process, so later calls cost only
    // the directory test. A Devices folder that does not exist yet is not swept.
    if (CGlobalUtils::IsDirectory(folder) && CStoreLock::FirstVisit(folder)) {
        CGlobalUtils::RemoveStaleTempFiles(folder);
    }
}

// The store held for a change; false, logged, when the lock could not be had.
bool Held(const CStoreLock& lock)
{
    // A non-empty error means the lock was not taken. The caller must then write nothing.
    if (!lock.Error().empty()) {
        LOG_ERR << lock.Error();
        return false;
    }
    SweepOnce();
    return true;
}

std::string LockPath()
{
    // The lock is a separate file beside groups.json, so the store file itself can be replaced
    // whole while the lock is held.
    return CGroupStore::FilePath() + ".lock";
}

std::string LocalTimeText(std::time_t time, const char* format)
{
    std::tm local{};
    // localtime_r fills the caller's own std::tm instead of a shared static one, so threads that
    // format times at once do not overwrite each other. The 64-byte buffer holds the fixed-width
    // stamps made here, such as eight date digits, an underscore and six time digits.
    localtime_r(&time, &local);
    char text[64] = {};
    std::strftime(text, sizeof text, format, &local);
    return text;
}

enum class StoreState
{
    Missing,
    Read,
    Unparsable,
    Unreadable,
};

// Reads groups.json; `data` is its "data" array when the state is Read, and
// `why` the reason when it is Unreadable.
StoreState ReadStore(const std::string& path, Json::Value& data, std::string* why = nullptr)
{
    // Reset first, so that for Missing, Unparsable and Unreadable the caller sees an empty array:
    // no groups, and an append starts a fresh list.
    data = Json::Value(Json::arrayValue);
    std::string text;
    std::error_code error;
    if (!CGlobalUtils::ReadFileToString(path, text, error)) {
        // A missing file is the normal state of a store that has never been written, so it is not
        // logged.
        if (error == std::errc::no_such_file_or_directory) {
            return StoreState::Missing;
        }
        LOG_ERR << "cannot read " << path << ": " << error.message();
        if (why != nullptr) {
            *why = error.message();
        }
        return StoreState::Unreadable;
    }
    Json::Value root;
    // The file must be an object whose "data" is an array. Valid JSON of any other shape counts as
    // Unparsable, just like text that does not parse.
    if (!CGlobalUtils::ParseJson(text, root) || !root.isObject() || !root["data"].isArray()) {
        return StoreState::Unparsable;
    }
    data = root["data"];
    return StoreState::Read;
}

std::map<std::string, GroupItem> Groups(const Json::Value& data)
{
    std::map<std::string, GroupItem> groups;
    for (const Json::Value& element : data) {
        // Elements other than objects cannot describe a group.
        if (element.isObject()) {
            // The map key is the element's "sn", or the empty string when it has none. Elements
            // that share a serial are read into one entry, the later over the earlier.
            groups[CGlobalUtils::GetJsonString(element, "sn", "")].FromJson(element);
        }
    }
    return groups;
}

// A free name beside the store for a file of it that does not parse; called
// with the lock held.
std::string AsidePath(const std::string& path)
{
    // The stamp has one-second resolution, so two damaged files set aside in the same second get
    // the same stem. The loop then tries "_2", "_3" and so on until the name is free, for example
    // groups.json.unreadable-<stamp>_2.
    const std::string stem =
        path + ".unreadable-" + LocalTimeText(std::time(nullptr), "%Y%m%d_%H%M%S");
    std::string aside = stem;
    for (int suffix = 2; CGlobalUtils::PathExists(aside); ++suffix) {
        aside = stem + "_" + std::to_string(suffix);
    }
    return aside;
}

// A file that was read but is not the store is copied aside before it is
// overwritten, so its groups can still be recovered by hand. A file that could
// not be read at all is never overwritten. False when nothing was written.
bool WriteData(const std::string& path, StoreState state, const Json::Value& data)
{
    if (state == StoreState::Unreadable) {
        return false;
    }
    // Copied, not moved: the write below replaces groups.json anyway. If the copy fails, the
    // damaged file stays exactly as it was.
    if (state == StoreState::Unparsable) {
        const std::string aside = AsidePath(path);
        if (!CGlobalUtils::CopyFileTo(path, aside)) {
            LOG_ERR << "cannot copy the unreadable " << path << " to " << aside
                    << ", leaving it unchanged";
            return false;
        }
        LOG_ERR << "the unreadable " << path << " was copied to " << aside
                << " before rewriting it";
    }
    Json::Value root(Json::objectValue);
    root["data"] = data;
    if (!CGlobalUtils::WriteStringToFile(path, CGlobalUtils::ToJsonText(root))) {
        LOG_ERR << "cannot write " << path;
        return false;
    }
    return true;
}

} // namespace

std::string CGroupStore::FilePath()
{
    return CGlobalUtils::JoinPath(CUserFolders::DevicesFolder(), "groups.json");
}

std::map<std::string, GroupItem> CGroupStore::LoadGroups()
{
    // The file is replaced whole, so reading it needs no lock.
    SweepOnce();
    Json::Value data;
    ReadStore(FilePath(), data);
    return Groups(data);
}

std::map<std::string, GroupItem> CGroupStore::LoadGroupsChecked(std::string& problem)
{
    problem.clear();
    SweepOnce();
    const std::string path = FilePath();
    Json::Value data;
    std::string why;
    StoreState state = ReadStore(path, data, &why);
    // The first read runs without the lock. Only a file that does not parse takes the lock,
    // because moving it aside must not race with a writer.
    if (state == StoreState::Unparsable) {
        // Moved under the lock, so that no writer replaces the file meanwhile.
        CStoreLock lock(StoreMutex(), LockPath(), CStoreLock::Mode::Write, kStore);
        if (!lock.Error().empty()) {
            problem = lock.Error();
            return {};
        }
        // Read again under the lock: another process may have rewritten the file in between. Only
        // this second result decides. A file that now parses falls through to the normal return,
        // and one that has gone since then gives an empty map with no problem.
        state = ReadStore(path, data, &why);
        if (state == StoreState::Unparsable) {
            const std::string aside = AsidePath(path);
            std::error_code error;
            // Renamed rather than copied, so the store is then missing. The next change starts a
            // new file instead of setting aside the same damaged one again.
            std::filesystem::rename(path, aside, error);
            if (error) {
                LOG_ERR << "cannot move the damaged " << path << " to " << aside << ": "
                        << error.message();
                problem = "the group store " + path +
                          " is damaged and could not be moved aside: " + error.message();
                return {};
            }
            CGlobalUtils::SyncFolder(CUserFolders::DevicesFolder());
            LOG_ERR << "the damaged " << path << " was moved to " << aside;
            problem = "the group store " + path + " is damaged: it was moved to " + aside +
                      ", and no group is stored now";
            return {};
        }
    }
    if (state == StoreState::Unreadable) {
        problem = "the group store " + path + " cannot be read: " + why;
        return {};
    }
    return Groups(data);
}

CGroupStore::Update CGroupStore::AddGroup(GroupItem& record, const Rules& rules,
                                          std::string& refusal)
{
    const std::string path = FilePath();
    CStoreLock lock(StoreMutex(), LockPath(), CStoreLock::Mode::Write, kStore);
    if (!Held(lock)) {
        return Update::Failed;
    }
    Json::Value data;
    // Missing and Unparsable both go on with an empty array. For Unparsable, WriteData first
    // copies the old file aside, so the new record starts a fresh store.
    const StoreState state = ReadStore(path, data);
    if (state == StoreState::Unreadable) {
        return Update::Failed;
    }
    const std::map<std::string, GroupItem> stored = Groups(data);
    const std::string base = record.sn;
    // The suffix is always added to the original serial, so a third record made with the same
    // serial becomes base_3, not base_2_3. record.sn keeps the suffixed value even when the rules
    // later refuse it or the write fails.
    for (int suffix = 2; stored.contains(record.sn); ++suffix) {
        record.sn = base + "_" + std::to_string(suffix);
    }
    if (rules) {
        // The rules run after the suffix is chosen, so they judge the serial that would actually
        // be written.
        refusal = rules(stored, record);
        if (!refusal.empty()) {
            return Update::Refused;
        }
    }
    data.append(record.ToJson());
    return WriteData(path, state, data) ? Update::Done : Update::Failed;
}

bool CGroupStore::SaveGroup(GroupItem group)
{
    std::string refusal;
    // The group is taken by value, so a serial suffixed by AddGroup never reaches the caller's
    // copy. No rules means the record is never Refused.
    return AddGroup(group, {}, refusal) == Update::Done;
}

bool CGroupStore::RemoveGroup(const std::string& sn)
{
    const std::string path = FilePath();
    CStoreLock lock(StoreMutex(), LockPath(), CStoreLock::Mode::Write, kStore);
    if (!Held(lock)) {
        return false;
    }
    Json::Value stored;
    // The state is not tested here; WriteData leaves an unreadable file alone. A missing file is
    // written as an empty store. A file that does not parse is copied aside and replaced by an
    // empty one, since nothing was read from it.
    const StoreState state = ReadStore(path, stored);
    Json::Value data(Json::arrayValue);
    for (const Json::Value& element : stored) {
        if (CGlobalUtils::GetJsonString(element, "sn", "") != sn) {
            data.append(element);
        }
    }
    return WriteData(path, state, data);
}

CGroupStore::Update CGroupStore::UpdateGroup(const std::string& sn,
                                             const std::function<void(GroupItem&)>& change,
                                             const Rules& rules, std::string* refusal)
{
    const std::string path = FilePath();
    CStoreLock lock(StoreMutex(), LockPath(), CStoreLock::Mode::Write, kStore);
    if (!Held(lock)) {
        return Update::Failed;
    }
    Json::Value data;
    const StoreState state = ReadStore(path, data);
    if (state == StoreState::Unparsable || state == StoreState::Unreadable) {
        LOG_ERR << path << " cannot be read, so the group " << sn << " was not changed";
        return Update::Failed;
    }
    // The map is built before any change, so the rules see the earlier version of the group next
    // to the changed record.
    const std::map<std::string, GroupItem> stored = Groups(data);
    bool found = false;
    // The loop does not stop at the first match. Every element with that serial is changed and
    // checked, and one refusal leaves the whole file unwritten.
    for (Json::Value& element : data) {
        if (element.isObject() && CGlobalUtils::GetJsonString(element, "sn", "") == sn) {
            GroupItem group;
            group.FromJson(element);
            change(group);
            if (std::string why = rules ? rules(stored, group) : ""; !why.empty()) {
                if (refusal != nullptr) {
                    *refusal = why;
                }
                return Update::Refused;
            }
            element = group.ToJson();
            found = true;
        }
    }
    // A missing store reaches this point with an empty array, so it gives Missing, not Failed.
    if (!found) {
        return Update::Missing;
    }
    return WriteData(path, state, data) ? Update::Done : Update::Failed;
}

std::string CGroupStore::NewGroupSn(std::time_t now, int type)
{
    // The serial is only as fine as one second. Two records made in the same second get the same
    // serial, and AddGroup then adds the "_2" suffix.
    return LocalTimeText(now,
                         type == DEVICE_TYPE_CASCADE ? "C%Y%m%d_%H_%M_%S" : "G%Y%m%d_%H_%M_%S");
}
