// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/CliContext.h"
#include "cli/DisplayCommands.h"
#include "cli/commands/Commands.h"
#include "core/device/Brightness.h"
#include "core/device/GroupStore.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <memory>

namespace {

// Whether every member of the group took the assignment at index; a
// cascade member that skips it counts as taking it.
bool MembersTook(const GroupItem& group, size_t index, const std::vector<TargetResult>& results)
{
    // Each member is matched to a result by comparing both serials through SerialKey. A member
    // with no result counts as not having taken the assignment, so the whole group then keeps its
    // stored value.
    for (const DeviceItem& member : group.devices) {
        const auto result =
            std::find_if(results.begin(), results.end(), [&member](const TargetResult& r) {
                return CCliTargets::SerialKey(r.json["sn"].asString()) ==
                       CCliTargets::SerialKey(member.sn);
            });
        // The index selects the matching element of the target's "results" array, so this relies
        // on each target reporting results in the same order as the assignments.
        if (result == results.end() ||
            !result->json["results"][static_cast<Json::ArrayIndex>(index)]["ok"].asBool()) {
            return false;
        }
    }
    return true;
}

// Parses all assignments first, runs them on every target, prints the results, then copies the
// values every member took into each targeted group's stored record. The returned status comes
// from Results unless a failure to store a group replaces it.
int Set(CCliContext& context, const TargetOptions& options, const std::vector<std::string>& texts)
{
    std::vector<SetAssignment> assignments;
    // A single bad assignment stops everything before any display is contacted.
    for (const std::string& text : texts) {
        SetAssignment assignment;
        if (std::string error = CDisplayCommands::ParseAssignment(text, assignment);
            !error.empty()) {
            return context.UsageError(error);
        }
        assignments.push_back(assignment);
    }
    std::vector<TargetResult> results;
    int status = 0;
    // When RunOnTargets returns false, its status is returned and no group record is touched.
    if (!context.RunOnTargets(
            options,
            [&](CliTarget& target, TargetResult& result) {
                CDisplayCommands::Set(target, assignments, result);
            },
            results, status)) {
        return status;
    }
    CCliOutput& out = context.Out();
    status = out.Results(results);
    // A group keeps the settings its members took, as its panel stores them.
    for (const GroupItem& group : context.Targets().Groups()) {
        std::vector<SetAssignment> taken;
        for (size_t index = 0; index < assignments.size(); ++index) {
            const SetAssignment& a = assignments[index];
            // name, offset and clock are never copied to a group record, whatever the members
            // reported.
            if (a.key == "name" || a.key == "offset" || a.key == "clock") {
                continue;
            }
            if (MembersTook(group, index, results)) {
                taken.push_back(a);
            } else {
                // A value not taken by every member is only reported on standard error, and the
                // group's other taken values are still stored.
                std::cerr << "lumadesk-cli: the group \"" << Shown(group.name)
                          << "\" keeps its stored " << a.key << ": not every member took " << a.key
                          << "=" << Shown(a.value) << "\n";
            }
        }
        // Changed as stored now, so that the window's changes made meanwhile
        // stay, and a group removed meanwhile is not stored again.
        const CGroupStore::Update stored =
            CGroupStore::UpdateGroup(group.sn, [&taken](GroupItem& record) {
                // The assignments are applied in command-line order, so a later assignment of the
                // same key wins. brightness is stored converted from a percentage, and the other
                // numbers as given.
                for (const SetAssignment& a : taken) {
                    if (a.key == "brightness") {
                        record.brightness = PercentToBrightness(a.number);
                    } else if (a.key == "colortemp") {
                        record.colorTemp = a.number;
                    } else if (a.key == "input") {
                        // Only "hdmi" sets the field to 1; any other input value stores 0.
                        record.priotize_hdmi = a.value == "hdmi" ? 1 : 0;
                    } else if (a.key == "program") {
                        record.program = a.value;
                    }
                }
            });
        // UpdateGroup runs even when nothing was taken. A group that is no longer stored or could
        // not be written sets a failure status.
        if (stored == CGroupStore::Update::Missing) {
            status = out.Failure("the group \"" + group.name + "\" is no longer stored in " +
                                 CGroupStore::FilePath());
        } else if (stored == CGroupStore::Update::Failed) {
            status = out.Failure("the settings of \"" + group.name + "\" could not be stored in " +
                                 CGroupStore::FilePath());
        }
    }
    return status;
}

} // namespace

void AddSettingsCommands(CLI::App& app, CCliContext& context)
{
    // info has its own TargetOptions object, separate from set's.
    auto infoTargets = std::make_shared<TargetOptions>();
    CLI::App* info = app.add_subcommand(
        "info", "Show page, brightness, colour temperature, input, dimension, sending card, "
                "programs and network of displays");
    AddTargetOptions(info, *infoTargets);
    context.Register(info, [&context, infoTargets] {
        return context.RunAndPrint(*infoTargets, CDisplayCommands::Info);
    });

    // The struct is local because only the set command uses it. assignments keeps the command-line
    // order that Set applies and reports.
    struct SetOptions
    {
        TargetOptions targets;
        std::vector<std::string> assignments;
    };
    auto options = std::make_shared<SetOptions>();
    CLI::App* set = app.add_subcommand(
        "set", "Change displays: name=TEXT brightness=PERCENT colortemp=KELVIN input=hdmi|dvi "
               "offset=X,Y program=NAME clock=now");
    AddTargetOptions(set, options->targets);
    set->add_option("KEY=VALUE", options->assignments, "Settings to change, in this order")
        ->required();
    context.Register(
        set, [&context, options] { return Set(context, options->targets, options->assignments); });
}
