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

// The stored "data" array, or null when the file is missing or unreadable.
Json::Value ReadStoredData(const std::string& path)
{
    std::string text;
    Json::Value root;
    if (!CGlobalUtils::PathExists(path)) {
        return Json::Value();
    }
    CGlobalUtils::ReadFileToString(path, text);
    if (!CGlobalUtils::ParseJson(text, root) || !root.isObject() || !root["data"].isArray()) {
        return Json::Value();
    }
    return root["data"];
}

// An existing file that cannot be read as the store is copied aside before it
// is overwritten, so its groups can still be recovered by hand. False when
// that copy failed and the file must be left alone.
bool SetAsideUnreadable(const std::string& path)
{
    if (!CGlobalUtils::PathExists(path) || !ReadStoredData(path).isNull()) {
        return true;
    }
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
    LOG_ERR << "the unreadable " << path << " was copied to " << aside << " before rewriting it";
    return true;
}

bool WriteData(const std::string& path, const Json::Value& data)
{
    if (!SetAsideUnreadable(path)) {
        return false;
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
    for (const Json::Value& element : ReadStoredData(FilePath())) {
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
    Json::Value data(Json::arrayValue);
    bool replaced = false;
    for (const Json::Value& element : ReadStoredData(path)) {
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
    return WriteData(path, data);
}

bool CGroupStore::RemoveGroup(const std::string& sn)
{
    const std::string path = FilePath();
    Json::Value data(Json::arrayValue);
    for (const Json::Value& element : ReadStoredData(path)) {
        if (CGlobalUtils::GetJsonString(element, "sn", "") != sn) {
            data.append(element);
        }
    }
    return WriteData(path, data);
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
