#include "core/device/GroupStore.h"

#include "core/app/Log.h"
#include "core/app/UserFolders.h"
#include "core/util/GlobalUtils.h"

#include <json/value.h>

namespace {

std::string LocalTimeText(std::time_t time, const char* format)
{
    std::tm local{};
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

// Reads groups.json; `data` is its "data" array when the state is Read.
StoreState ReadStore(const std::string& path, Json::Value& data)
{
    data = Json::Value(Json::arrayValue);
    std::string text;
    std::error_code error;
    if (!CGlobalUtils::ReadFileToString(path, text, error)) {
        if (error == std::errc::no_such_file_or_directory) {
            return StoreState::Missing;
        }
        LOG_ERR << "cannot read " << path << ": " << error.message();
        return StoreState::Unreadable;
    }
    Json::Value root;
    if (!CGlobalUtils::ParseJson(text, root) || !root.isObject() || !root["data"].isArray()) {
        return StoreState::Unparsable;
    }
    data = root["data"];
    return StoreState::Read;
}

// A file that was read but is not the store is copied aside before it is
// overwritten, so its groups can still be recovered by hand. A file that could
// not be read at all is never overwritten. False when nothing was written.
bool WriteData(const std::string& path, StoreState state, const Json::Value& data)
{
    if (state == StoreState::Unreadable) {
        return false;
    }
    if (state == StoreState::Unparsable) {
        const std::string stem =
            path + ".unreadable-" + LocalTimeText(std::time(nullptr), "%Y%m%d_%H%M%S");
        std::string aside = stem;
        for (int suffix = 2; CGlobalUtils::PathExists(aside); ++suffix) {
            aside = stem + "_" + std::to_string(suffix);
        }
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
    std::map<std::string, GroupItem> groups;
    Json::Value data;
    ReadStore(FilePath(), data);
    for (const Json::Value& element : data) {
        // Elements other than objects cannot describe a group.
        if (element.isObject()) {
            groups[CGlobalUtils::GetJsonString(element, "sn", "")].FromJson(element);
        }
    }
    return groups;
}

bool CGroupStore::SaveGroup(GroupItem group)
{
    const std::string path = FilePath();
    Json::Value stored;
    const StoreState state = ReadStore(path, stored);
    Json::Value data(Json::arrayValue);
    bool replaced = false;
    for (const Json::Value& element : stored) {
        if (CGlobalUtils::GetJsonString(element, "sn", "") == group.sn) {
            data.append(group.ToJson());
            replaced = true;
        } else {
            data.append(element);
        }
    }
    if (!replaced) {
        data.append(group.ToJson());
    }
    return WriteData(path, state, data);
}

bool CGroupStore::RemoveGroup(const std::string& sn)
{
    const std::string path = FilePath();
    Json::Value stored;
    const StoreState state = ReadStore(path, stored);
    Json::Value data(Json::arrayValue);
    for (const Json::Value& element : stored) {
        if (CGlobalUtils::GetJsonString(element, "sn", "") != sn) {
            data.append(element);
        }
    }
    return WriteData(path, state, data);
}

std::string CGroupStore::NewGroupSn(std::time_t now, int type)
{
    const std::string base =
        LocalTimeText(now, type == DEVICE_TYPE_CASCADE ? "C%Y%m%d_%H_%M_%S" : "G%Y%m%d_%H_%M_%S");
    const std::map<std::string, GroupItem> stored = LoadGroups();
    std::string sn = base;
    for (int suffix = 2; stored.contains(sn); ++suffix) {
        sn = base + "_" + std::to_string(suffix);
    }
    return sn;
}
