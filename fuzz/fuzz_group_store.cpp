// groups.json as found on disk. Whatever it holds, loading must not fail,
// a new serial must be free, and saving and removing a group must keep
// every group that was readable before.
#include "core/app/UserFolders.h"
#include "core/device/GroupStore.h"
#include "core/util/GlobalUtils.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace {

// A serial as it reads back once written: JSON text cannot hold bytes that
// are not UTF-8, so the writer puts U+FFFD in their place.
std::string Written(const std::string& sn)
{
    Json::Value back;
    CGlobalUtils::ParseJson(CGlobalUtils::ToJsonText(Json::Value(sn)), back);
    return back.asString();
}

std::set<std::string> StoredSerials()
{
    std::set<std::string> serials;
    for (const auto& [sn, group] : CGroupStore::LoadGroups()) {
        serials.insert(Written(sn));
    }
    return serials;
}

bool Includes(const std::set<std::string>& all, const std::set<std::string>& part)
{
    return std::includes(all.begin(), all.end(), part.begin(), part.end());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = CGroupStore::FilePath();
    const std::string folder = CUserFolders::DevicesFolder();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    CGlobalUtils::CreateDirectoryRecursive(folder);
    fuzz::Check(CGlobalUtils::WriteStringToFile(path, fuzz::Text(data, size)),
                "the input is written as groups.json");

    const std::set<std::string> before = StoredSerials();
    const std::string sn = CGroupStore::NewGroupSn(1700000000);
    fuzz::Check(!before.contains(sn), "a new group serial is free");

    GroupItem group;
    group.sn = sn;
    group.name = "Fuzz";
    group.type = DEVICE_TYPE_GROUP;
    group.devices.resize(1);
    group.devices[0].sn = "LT0000001";
    fuzz::Check(CGroupStore::SaveGroup(group), "the store is written");
    std::set<std::string> after = StoredSerials();
    fuzz::Check(after.contains(sn), "a saved group is stored");
    fuzz::Check(Includes(after, before), "saving keeps the stored groups");

    fuzz::Check(CGroupStore::RemoveGroup(sn), "the store is written again");
    after = StoredSerials();
    fuzz::Check(!after.contains(sn), "a removed group is gone");
    fuzz::Check(Includes(after, before), "removing keeps the other groups");
    return 0;
}
