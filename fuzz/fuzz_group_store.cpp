// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// groups.json as found on disk. Whatever it holds, loading must not fail, a
// checked load must read what a plain one reads or move a damaged file aside,
// a new group must get a free serial and be refused only by the store's
// rules, a name must be stored trimmed or refused, and saving and removing a
// group must keep every group that was readable before.
#include "core/app/UserFolders.h"
#include "core/device/GroupSetup.h"
#include "core/device/GroupStore.h"
#include "core/util/GlobalUtils.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cctype>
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

std::string Upper(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string ReadStore()
{
    std::string text;
    CGlobalUtils::ReadFileToString(CGroupStore::FilePath(), text);
    return text;
}

// Whether a stored group stands in the way of a new group named `name` with
// these members: it has that name, or that serial, or one of those displays.
bool InTheWay(const std::string& name, const std::set<std::string>& members)
{
    for (const auto& [sn, group] : CGroupStore::LoadGroups()) {
        if (group.name == name || Upper(sn) == Upper(name)) {
            return true;
        }
        for (const DeviceItem& member : group.devices) {
            if (members.contains(Upper(member.sn)) || Upper(member.sn) == Upper(name)) {
                return true;
            }
        }
    }
    return false;
}

std::vector<DeviceItem> Members(const std::set<std::string>& serials)
{
    std::vector<DeviceItem> members;
    for (const std::string& sn : serials) {
        members.emplace_back();
        members.back().sn = sn;
    }
    return members;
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
    const std::string input = fuzz::Text(data, size);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    CGlobalUtils::CreateDirectoryRecursive(folder);
    fuzz::Check(CGlobalUtils::WriteStringToFile(path, input),
                "the input is written as groups.json");

    const std::set<std::string> before = StoredSerials();
    std::string problem;
    std::set<std::string> checked;
    for (const auto& [sn, group] : CGroupStore::LoadGroupsChecked(problem)) {
        checked.insert(Written(sn));
    }
    if (problem.empty()) {
        fuzz::Check(checked == before, "a checked load reads what a plain one reads");
    } else {
        fuzz::Check(before.empty() && checked.empty(), "a damaged store holds no group");
        fuzz::Check(!CGlobalUtils::PathExists(path), "a damaged store is moved aside");
        // The changes below meet the damaged file too.
        fuzz::Check(CGlobalUtils::WriteStringToFile(path, input), "the input is written again");
    }

    const std::set<std::string> members = {"LT0000001", "LT0000002"};
    const bool blocked = InTheWay("Fuzz", members);
    const std::string unchanged = ReadStore();
    GroupItem group = CGroupSetup::NewGroup("Fuzz", Members(members), 1700000000);
    std::string refusal;
    const CGroupStore::Update update = CGroupSetup::Create(group, {}, refusal);
    if (update == CGroupStore::Update::Refused) {
        fuzz::Check(blocked, "only a stored group in the way refuses a new one");
        fuzz::Check(ReadStore() == unchanged, "a refused group changes nothing");
        return 0;
    }
    fuzz::Check(update == CGroupStore::Update::Done, "the store is written");
    fuzz::Check(!blocked, "a stored group in the way refuses a new one");
    fuzz::Check(!before.contains(group.sn), "a new group serial is free");
    std::set<std::string> after = StoredSerials();
    fuzz::Check(after.contains(group.sn), "a saved group is stored");
    fuzz::Check(Includes(after, before), "saving keeps the stored groups");

    // The input as a name: stored trimmed, or refused with the store unchanged.
    const std::string name = input.substr(0, 300);
    const std::string trimmed = CGroupSetup::TrimName(name);
    fuzz::Check(trimmed.empty() || (!std::isspace(static_cast<unsigned char>(trimmed.front())) &&
                                    !std::isspace(static_cast<unsigned char>(trimmed.back()))),
                "a trimmed name has no space around it");
    const std::set<std::string> others = {"LT0000003", "LT0000004"};
    const bool nameBlocked = InTheWay(trimmed, others);
    const std::string stored = ReadStore();
    GroupItem named = CGroupSetup::NewGroup(name, Members(others), 1700000000);
    if (CGroupSetup::Create(named, {}, refusal) == CGroupStore::Update::Done) {
        fuzz::Check(!nameBlocked, "a name in the way is refused");
        fuzz::Check(!trimmed.empty() && trimmed.size() <= 251, "a stored name has 1 to 251 bytes");
        fuzz::Check(CGroupStore::LoadGroups().at(named.sn).name == trimmed,
                    "a name is stored trimmed");
        fuzz::Check(CGroupStore::RemoveGroup(named.sn), "the named group is removed");
    } else {
        fuzz::Check(ReadStore() == stored, "a refused name changes nothing");
    }

    fuzz::Check(CGroupStore::RemoveGroup(group.sn), "the store is written again");
    after = StoredSerials();
    fuzz::Check(!after.contains(group.sn), "a removed group is gone");
    fuzz::Check(Includes(after, before), "removing keeps the other groups");
    return 0;
}
