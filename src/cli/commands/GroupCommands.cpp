// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/CliContext.h"
#include "cli/commands/Commands.h"
#include "core/device/Brightness.h"
#include "core/device/GroupSetup.h"
#include "core/device/GroupStore.h"
#include "core/net/TerminalInterface.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// One instance is shared by every group and cascade subcommand. newName is set only by rename and
// force only by delete.
struct GroupOptions
{
    std::string name;
    std::string newName;
    TargetOptions targets;
    bool force = false;
};

// Any type other than a cascade is reported as "group".
const char* KindOf(const GroupItem& group)
{
    return group.type == DEVICE_TYPE_CASCADE ? "cascade" : "group";
}

Json::Value GroupJson(const GroupItem& group)
{
    Json::Value json;
    json["sn"] = group.sn;
    json["name"] = group.name;
    json["kind"] = KindOf(group);
    json["brightnessPercent"] = BrightnessToPercent(group.brightness);
    json["colorTemp"] = group.colorTemp;
    // The input is "hdmi" whenever priotize_hdmi is nonzero, and "dvi" otherwise.
    json["input"] = group.priotize_hdmi != 0 ? "hdmi" : "dvi";
    json["program"] = group.program;
    Json::Value& members = json["members"] = Json::Value(Json::arrayValue);
    for (const DeviceItem& member : group.devices) {
        Json::Value entry;
        entry["sn"] = member.sn;
        entry["name"] = member.name;
        entry["model"] = member.model;
        entry["ip"] = member.ip;
        members.append(entry);
    }
    return json;
}

// The store as it is now; false, with the failure printed, when it is
// damaged or cannot be read: an empty list would say there are no groups.
bool LoadStore(CCliContext& context, std::map<std::string, GroupItem>& stored, int& status)
{
    std::string problem;
    // A non-empty problem means `stored` must not be used. Callers stop before deciding anything
    // from it.
    stored = CGroupStore::LoadGroupsChecked(problem);
    if (!problem.empty()) {
        status = context.Out().Failure(problem);
        return false;
    }
    return true;
}

// The displays this run has heard of: a group may not be named after one.
std::vector<std::string> SeenSerials(CCliContext& context)
{
    std::vector<std::string> serials;
    // Only the serials of what discovery found are returned, not everything the store holds.
    for (const auto& [sn, record] : context.Discover().DiscoveredDevices()) {
        serials.push_back(sn);
    }
    return serials;
}

// Reads the displays the options name, in target order, each with its
// canvas. False, with the status to exit with, when not every one answered
// or one belongs to a group already; the results are then printed.
bool ReadMembers(CCliContext& context, const TargetOptions& targets,
                 const std::map<std::string, GroupItem>& stored, std::vector<TargetResult>& results,
                 std::vector<DeviceItem>& members, int& status)
{
    std::mutex mutex;
    std::map<std::string, DeviceItem> read;
    if (!context.RunOnTargets(
            targets,
            [&](CliTarget& target, TargetResult& result) {
                // The dimension is read into target.device itself, so the copy kept below carries
                // its canvas.
                CTerminalInterface terminal(target.device);
                if (!terminal.GetDimension(target.device.dimensionWidth,
                                           target.device.dimensionHeight)) {
                    result.Fail("the display does not answer");
                    return;
                }
                // Membership is checked against the store as it was loaded before the run, not as
                // it may be during it.
                if (const GroupItem* group = CGroupSetup::GroupOf(stored, target.device.sn)) {
                    result.Fail("the display is a member of the " + std::string(KindOf(*group)) +
                                " \"" + Shown(group->name) + "\" already");
                    return;
                }
                const std::lock_guard lock(mutex);
                // Entries are keyed by SerialKey, the same key the loop below builds from each
                // result's "sn".
                read[CCliTargets::SerialKey(target.device.sn)] = target.device;
            },
            results, status)) {
        return false;
    }
    // Members are collected in results order, which is target order. A single failed result stores
    // nothing and prints every result.
    for (const TargetResult& result : results) {
        if (!result.Ok()) {
            status = context.Out().Results(results);
            context.Out().Failure("nothing was stored: not every display could join");
            return false;
        }
        DeviceItem member = read.at(CCliTargets::SerialKey(result.json["sn"].asString()));
        // Only what the store keeps of a member.
        member.programs.clear();
        members.push_back(member);
    }
    return true;
}

// Stores the new group or cascade under the store's rules, then prints the
// results and what became of it; `lost` says what a refusal leaves.
int StoreNew(CCliContext& context, GroupItem& record, std::vector<TargetResult>& results,
             const std::string& lost)
{
    std::string refusal;
    // Create applies the store's rules against the serials discovery found. Refused gives its
    // refusal; any other outcome that is not Done is reported as a write failure of the store
    // file.
    const CGroupStore::Update update = CGroupSetup::Create(record, SeenSerials(context), refusal);
    if (update != CGroupStore::Update::Done) {
        context.Out().Results(results);
        return context.Out().Failure(update == CGroupStore::Update::Refused
                                         ? lost + ": " + refusal
                                         : lost + ": the group store " + CGroupStore::FilePath() +
                                               " could not be written");
    }
    // Results are marked as members only once the store has taken the record.
    for (TargetResult& result : results) {
        result.json["group"] = record.sn;
        result.lines.push_back(result.label + ": member of \"" + Shown(record.name) + "\"");
    }
    const int status = context.Out().Results(results);
    context.Out().Message(std::string(KindOf(record)) + " \"" + record.name + "\" (" + record.sn +
                          ") created with " + std::to_string(record.devices.size()) + " displays");
    return status;
}

// For a new group or cascade: the store can be read and takes its name, then
// as ReadMembers. The store's rules are checked again when it is stored.
bool ReadNewMembers(CCliContext& context, const GroupOptions& options, int type,
                    std::vector<TargetResult>& results, std::vector<DeviceItem>& members,
                    int& status)
{
    std::map<std::string, GroupItem> stored;
    if (!LoadStore(context, stored, status)) {
        return false;
    }
    GroupItem named;
    named.type = type;
    // The trimmed name is what NameRefusal checks. A refusal here comes before any display is
    // contacted.
    named.name = CGroupSetup::TrimName(options.name);
    if (std::string refusal = CGroupSetup::NameRefusal(stored, named); !refusal.empty()) {
        status = context.Out().Failure("nothing was stored: " + refusal);
        return false;
    }
    return ReadMembers(context, options.targets, stored, results, members, status);
}

int Create(CCliContext& context, const GroupOptions& options)
{
    std::vector<TargetResult> results;
    std::vector<DeviceItem> members;
    int status = 0;
    if (!ReadNewMembers(context, options, DEVICE_TYPE_GROUP, results, members, status)) {
        return status;
    }
    // Fewer than two displays read, such as a single --display, is refused after the reads. The
    // store is left unchanged.
    if (members.size() < 2) {
        context.Out().Results(results);
        return context.Out().Failure("a group needs at least two displays");
    }
    GroupItem group = CGroupSetup::NewGroup(options.name, members, std::time(nullptr));
    return StoreNew(context, group, results, "nothing was stored");
}

int CascadeCreate(CCliContext& context, const GroupOptions& options)
{
    // A cascade's order is the order of its --display options, so --all and --group, which choose
    // the order themselves, are refused.
    if (options.targets.all || !options.targets.groups.empty()) {
        return context.UsageError("name the members of a cascade left to right with --display");
    }
    // The count is checked before any display is contacted.
    if (options.targets.displays.size() < CGroupSetup::kMinCascade ||
        options.targets.displays.size() > CGroupSetup::kMaxCascade) {
        return context.UsageError("a cascade takes " + std::to_string(CGroupSetup::kMinCascade) +
                                  " to " + std::to_string(CGroupSetup::kMaxCascade) +
                                  " displays, each named with --display");
    }
    std::vector<TargetResult> results;
    std::vector<DeviceItem> members;
    int status = 0;
    if (!ReadNewMembers(context, options, DEVICE_TYPE_CASCADE, results, members, status)) {
        return status;
    }
    // The map collapses members that share a serial. When CheckCascade refuses and the number read
    // differs from the number of --display options, the message asks for different displays rather
    // than giving the check's own refusal.
    std::map<std::string, DeviceItem> bySerial;
    for (const DeviceItem& member : members) {
        bySerial[member.sn] = member;
    }
    std::string refusal;
    if (CGroupSetup::CheckCascade(bySerial, refusal) != CGroupSetup::CascadeCheck::Ok) {
        context.Out().Results(results);
        return context.Out().Failure(
            members.size() != options.targets.displays.size()
                ? "a cascade takes " + std::to_string(CGroupSetup::kMinCascade) + " to " +
                      std::to_string(CGroupSetup::kMaxCascade) + " different displays"
                : refusal);
    }

    // Each member is given its slice as the wizard gives it, all at once.
    std::vector<std::future<bool>> arranged;
    for (size_t position = 0; position < members.size(); ++position) {
        // One task per member runs at once. Each captures `members` by reference, which stays
        // valid because every future is waited on below before the function returns.
        arranged.push_back(std::async(std::launch::async, [&members, position] {
            DeviceItem device = members[position];
            CTerminalInterface terminal(device);
            // The first member shows its own picture, as the wizard's first
            // step leaves it.
            bool answered = position != 0 || terminal.SetInputModeDvi();
            for (const TerminalCall& call :
                 CGroupSetup::ArrangeCalls(device, static_cast<int>(position))) {
                // Each call is preceded by the pause, and `&=` keeps running the remaining calls
                // after one fails.
                std::this_thread::sleep_for(CGroupSetup::kRequestPause);
                answered &= call(terminal);
            }
            return answered;
        }));
    }
    bool all = true;
    for (size_t position = 0; position < members.size(); ++position) {
        TargetResult& result = results[position];
        // get() blocks until that member's task ends. results[position] matches members[position]
        // because both follow target order.
        if (!arranged[position].get()) {
            all = false;
            result.Fail("the display did not take its cascade settings");
            continue;
        }
        // The x offset is the position times the member's width. With members 192 wide, position 2
        // gets 384.
        result.json["offset"]["x"] = static_cast<int32_t>(position) * members[position].width;
        result.json["offset"]["y"] = 0;
        result.lines.push_back(
            result.label + ": position " + std::to_string(position + 1) + ", offset " +
            std::to_string(static_cast<int32_t>(position) * members[position].width) + ",0" +
            (position == 0 ? ", shows the position numbers" : ", hdmi"));
    }
    // On any failure nothing is stored, but the members that did take their settings keep them.
    if (!all) {
        context.Out().Results(results);
        return context.Out().Failure(
            "the cascade was not stored: not every display took its settings (run cascade "
            "create again once they answer)");
    }
    GroupItem cascade = CGroupSetup::NewCascade(options.name, members, std::time(nullptr));
    return StoreNew(context, cascade, results,
                    "the cascade was not stored, though its displays took their settings");
}

// Runs `body` on the stored group or cascade that the command names, with
// everything the store holds; a usage error when none has that name.
int WithNamed(
    CCliContext& context, const std::string& name,
    const std::function<int(const std::map<std::string, GroupItem>&, const GroupItem&)>& body)
{
    std::map<std::string, GroupItem> stored;
    if (int status = 0; !LoadStore(context, stored, status)) {
        return status;
    }
    // The name given may be a group's name or its serial, as the NAME option's help says.
    const GroupItem* group = CCliTargets::FindGroup(stored, name);
    if (group == nullptr) {
        return context.UsageError("no stored group or cascade is named \"" + name + "\"");
    }
    return body(stored, *group);
}

int Updated(CCliContext& context, CGroupStore::Update update, const GroupItem& group,
            const std::string& message)
{
    // Missing means the record vanished from the store after it was read. Failed means the file
    // could not be written.
    if (update == CGroupStore::Update::Missing) {
        return context.Finish(false, "the " + std::string(KindOf(group)) + " \"" + group.name +
                                         "\" is no longer stored");
    }
    if (update == CGroupStore::Update::Failed) {
        return context.Finish(false,
                              "the change could not be stored in " + CGroupStore::FilePath());
    }
    // The store is reloaded so the group is printed as it is stored now. The earlier copy is used
    // if it cannot be found.
    const std::map<std::string, GroupItem> stored = CGroupStore::LoadGroups();
    const auto now = stored.find(group.sn);
    return context.Finish(true, message, GroupJson(now != stored.end() ? now->second : group));
}

int List(CCliContext& context)
{
    std::map<std::string, GroupItem> stored;
    if (int status = 0; !LoadStore(context, stored, status)) {
        return status;
    }
    Json::Value array(Json::arrayValue);
    // Groups are listed in the map's order, by serial.
    for (const auto& [sn, group] : stored) {
        if (context.Json()) {
            array.append(GroupJson(group));
        } else {
            context.Out().Line(Shown(sn) + '\t' + Shown(group.name) + '\t' + KindOf(group) + '\t' +
                               std::to_string(group.devices.size()) + " displays");
        }
    }
    if (context.Json()) {
        context.Out().Set("groups", array);
    }
    return 0;
}

int Show(CCliContext& context, const GroupOptions& options)
{
    return WithNamed(
        context, options.name,
        [&](const std::map<std::string, GroupItem>&, const GroupItem& group) {
            if (context.Json()) {
                context.Out().Merge(GroupJson(group));
                return 0;
            }
            context.Out().Line(Shown(group.sn) + " (" + KindOf(group) + ")");
            context.Out().Line("  name:         " + Shown(group.name));
            context.Out().Line(
                "  brightness:   " + std::to_string(BrightnessToPercent(group.brightness)) + " %");
            context.Out().Line("  colour temp.: " + std::to_string(group.colorTemp) + " K");
            context.Out().Line("  input:        " +
                               std::string(group.priotize_hdmi != 0 ? "hdmi" : "dvi"));
            context.Out().Line("  program:      " +
                               (group.program.empty() ? "none" : Shown(group.program)));
            for (const DeviceItem& member : group.devices) {
                context.Out().Line("  member:       " + Shown(member.sn) + '\t' +
                                   Shown(member.name) + '\t' + Shown(member.model) + '\t' +
                                   Shown(member.ip));
            }
            return 0;
        });
}

int Rename(CCliContext& context, const GroupOptions& options)
{
    return WithNamed(context, options.name,
                     [&](const std::map<std::string, GroupItem>&, const GroupItem& group) {
                         // `name` is passed as a modifiable copy and the message uses it after the
                         // call, so the message shows the name as Rename left it.
                         std::string name = options.newName;
                         std::string refusal;
                         const CGroupStore::Update update =
                             CGroupSetup::Rename(group.sn, name, {}, refusal);
                         if (update == CGroupStore::Update::Refused) {
                             return context.Finish(false, "the name was not changed: " + refusal);
                         }
                         return Updated(context, update, group,
                                        "\"" + group.name + "\" is now \"" + name + "\"");
                     });
}

// A cascade's members and their order are set by cascade create alone: its
// offsets depend on them.
int RefuseCascade(CCliContext& context, const GroupItem& group)
{
    return context.UsageError("\"" + group.name +
                              "\" is a cascade: its members are set by cascade create");
}

int Add(CCliContext& context, const GroupOptions& options)
{
    return WithNamed(
        context, options.name,
        [&](const std::map<std::string, GroupItem>& stored, const GroupItem& group) {
            int status = 0;
            // A cascade is refused before any display is read.
            if (group.type == DEVICE_TYPE_CASCADE) {
                return RefuseCascade(context, group);
            }
            std::vector<TargetResult> results;
            std::vector<DeviceItem> members;
            if (!ReadMembers(context, options.targets, stored, results, members, status)) {
                return status;
            }
            std::string refusal;
            // The check runs against the store as it is at update time, so members added by
            // another change since the load are checked again.
            const CGroupStore::Update update = CGroupStore::UpdateGroup(
                group.sn,
                [&members](GroupItem& record) {
                    record.devices.insert(record.devices.end(), members.begin(), members.end());
                },
                [&members](const std::map<std::string, GroupItem>& now, const GroupItem& record) {
                    return CGroupSetup::MemberRefusal(now, record, members);
                },
                &refusal);
            if (update == CGroupStore::Update::Refused) {
                context.Out().Results(results);
                return context.Out().Failure("nothing was stored: " + refusal);
            }
            if (update != CGroupStore::Update::Done) {
                return Updated(context, update, group, "");
            }
            for (TargetResult& result : results) {
                result.json["group"] = group.sn;
                result.lines.push_back(result.label + ": member of \"" + Shown(group.name) + "\"");
            }
            status = context.Out().Results(results);
            if (!context.Json()) {
                context.Out().Line(std::to_string(members.size()) + " displays added to \"" +
                                   Shown(group.name) + "\"");
            }
            return status;
        });
}

int Remove(CCliContext& context, const GroupOptions& options)
{
    // Members can only be named with --display. An empty list would remove nothing.
    if (options.targets.all || !options.targets.groups.empty() ||
        options.targets.displays.empty()) {
        return context.UsageError("name the members to remove with --display SN|ADDRESS");
    }
    return WithNamed(
        context, options.name,
        [&](const std::map<std::string, GroupItem>&, const GroupItem& group) {
            if (group.type == DEVICE_TYPE_CASCADE) {
                return RefuseCascade(context, group);
            }
            // Members are named as the store holds them: a display that is away
            // can leave too.
            const auto named = [&options](const DeviceItem& member) {
                for (const std::string& display : options.targets.displays) {
                    if (CCliTargets::SerialKey(display) == CCliTargets::SerialKey(member.sn) ||
                        display == member.ip) {
                        return true;
                    }
                }
                return false;
            };
            // Every named display must be a member. Otherwise a usage error is returned before
            // anything changes.
            for (const std::string& display : options.targets.displays) {
                const bool member = std::any_of(
                    group.devices.begin(), group.devices.end(), [&](const DeviceItem& d) {
                        return CCliTargets::SerialKey(display) == CCliTargets::SerialKey(d.sn) ||
                               display == d.ip;
                    });
                if (!member) {
                    return context.UsageError("\"" + display + "\" is no member of \"" +
                                              group.name + "\"");
                }
            }
            // `staying` counts the members no name matches. A group of three losing two keeps one,
            // so the removal is refused.
            const size_t staying = static_cast<size_t>(
                std::count_if(group.devices.begin(), group.devices.end(),
                              [&named](const DeviceItem& d) { return !named(d); }));
            if (staying < 2) {
                return context.UsageError("a group keeps at least two displays: delete \"" +
                                          group.name + "\" instead");
            }
            // The removed count in the message comes from the copy read earlier, not from the
            // record as updated.
            return Updated(context,
                           CGroupStore::UpdateGroup(group.sn,
                                                    [&named](GroupItem& record) {
                                                        std::erase_if(record.devices, named);
                                                    }),
                           group,
                           std::to_string(group.devices.size() - staying) +
                               " displays removed from \"" + group.name + "\"");
        });
}

int Delete(CCliContext& context, const GroupOptions& options)
{
    return WithNamed(
        context, options.name,
        [&](const std::map<std::string, GroupItem>&, const GroupItem& group) {
            int status = 0;
            // A plain group is only removed from the store; its displays are not contacted.
            if (group.type != DEVICE_TYPE_CASCADE) {
                if (!CGroupStore::RemoveGroup(group.sn)) {
                    return context.Finish(false, "the store " + CGroupStore::FilePath() +
                                                     " could not be written: nothing was deleted");
                }
                return context.Finish(true, "group \"" + group.name + "\" deleted");
            }
            // Each display of a cascade shows its own picture again once its offset
            // is 0, 0; the cascade stays stored until every member took that.
            TargetOptions members;
            // The cascade is targeted by its own serial, so every stored member gets the offset 0,
            // 0.
            members.groups.push_back(group.sn);
            std::vector<TargetResult> results;
            if (!context.RunOnTargets(
                    members,
                    [](CliTarget& target, TargetResult& result) {
                        if (CTerminalInterface(target.device).SetSendingCardStart(0, 0)) {
                            result.lines.push_back(result.label + ": offset 0,0");
                        } else {
                            result.Fail("the display did not take the content offset 0,0");
                        }
                    },
                    results, status)) {
                return status;
            }
            const bool all = std::all_of(results.begin(), results.end(),
                                         [](const TargetResult& result) { return result.Ok(); });
            status = context.Out().Results(results);
            // Without --force, a single failed member keeps the cascade stored, so the command can
            // be run again.
            if (!all && !options.force) {
                return context.Out().Failure(
                    "the cascade \"" + group.name +
                    "\" stays stored: not every member took the offset 0,0 "
                    "(--force deletes it anyway)");
            }
            if (!CGroupStore::RemoveGroup(group.sn)) {
                return context.Out().Failure("the store " + CGroupStore::FilePath() +
                                             " could not be written: nothing was deleted");
            }
            if (!context.Json()) {
                context.Out().Line("cascade \"" + Shown(group.name) + "\" deleted" +
                                   (all ? ""
                                        : "; set the content offset of the members that failed to "
                                          "0,0 by hand"));
            }
            return status;
        });
}

} // namespace

void AddGroupCommands(CLI::App& app, CCliContext& context)
{
    // One options object is shared by every group and cascade subcommand, and each lambda keeps it
    // alive.
    auto options = std::make_shared<GroupOptions>();

    CLI::App* group = app.add_subcommand(
        "group", "Groups and cascades of this computer, as the window keeps them");
    CLI::App* create =
        group->add_subcommand("create", "Make a group of two or more displays, in target order");
    create->add_option("NAME", options->name, "The group's name")->required();
    AddTargetOptions(create, options->targets);
    context.Register(create, [&context, options] { return Create(context, *options); });

    CLI::App* list = group->add_subcommand("list", "List the stored groups and cascades");
    context.Register(list, [&context] { return List(context); });

    CLI::App* show = group->add_subcommand("show", "Show a group's settings and members");
    CLI::App* rename = group->add_subcommand("rename", "Give a group or cascade a new name");
    CLI::App* add = group->add_subcommand("add", "Add displays to a group");
    CLI::App* remove = group->add_subcommand(
        "remove", "Remove members from a group, named by serial or stored address");
    CLI::App* erase = group->add_subcommand(
        "delete", "Delete a group; a cascade's members get the content offset 0,0 first");
    // The same NAME positional is bound for these five subcommands.
    for (CLI::App* command : {show, rename, add, remove, erase}) {
        command->add_option("NAME", options->name, "The group's name or serial")->required();
    }
    rename->add_option("NEW", options->newName, "The new name")->required();
    AddTargetOptions(add, options->targets);
    // remove takes only --display, not the other target options. allow_extra_args(false) makes
    // each --display take one value.
    remove->add_option("--display", options->targets.displays, "A member; repeatable")
        ->allow_extra_args(false)
        ->type_name("SN|ADDRESS");
    erase->add_flag("--force", options->force,
                    "Delete a cascade also when members did not take the offset 0,0");
    context.Register(show, [&context, options] { return Show(context, *options); });
    context.Register(rename, [&context, options] { return Rename(context, *options); });
    context.Register(add, [&context, options] { return Add(context, *options); });
    context.Register(remove, [&context, options] { return Remove(context, *options); });
    context.Register(erase, [&context, options] { return Delete(context, *options); });

    CLI::App* cascade = app.add_subcommand("cascade", "Cascades of displays side by side");
    CLI::App* cascadeCreate = cascade->add_subcommand(
        "create", "Join 2 to 6 displays of one model, named left to right with --display, into "
                  "one picture as the cascade wizard does: offsets, inputs, brightness 20, "
                  "6500 K; the first display shows the position numbers");
    cascadeCreate->add_option("NAME", options->name, "The cascade's name")->required();
    AddTargetOptions(cascadeCreate, options->targets);
    context.Register(cascadeCreate,
                     [&context, options] { return CascadeCreate(context, *options); });
}
