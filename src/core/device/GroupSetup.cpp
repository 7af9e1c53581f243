// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/device/GroupSetup.h"

#include "core/device/GroupStore.h"
#include "core/net/TerminalInterface.h"
#include "core/programs/ProgramInterface.h"
#include "core/programs/ProgramTexts.h"
#include "core/util/Utf8.h"

#include <algorithm>
#include <cctype>

namespace {

const char* KindOf(const GroupItem& group)
{
    return group.type == DEVICE_TYPE_CASCADE ? "cascade" : "group";
}

// Compares byte by byte after toupper on each unsigned char, and the four-iterator std::equal
// makes strings of different length unequal: "ab12" matches "AB12" but not "AB123".
bool SameSerial(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) ==
               std::toupper(static_cast<unsigned char>(y));
    });
}

bool HasMember(const GroupItem& group, const std::string& serial)
{
    return std::any_of(
        group.devices.begin(), group.devices.end(),
        [&serial](const DeviceItem& member) { return SameSerial(member.sn, serial); });
}

// NewGroup and NewCascade both go through here. The serial comes from CGroupStore::NewGroupSn for
// the given time and type, and the name is trimmed here but not checked.
GroupItem NewRecord(const std::string& name, std::vector<DeviceItem> members, std::time_t now,
                    int type)
{
    GroupItem record;
    record.sn = CGroupStore::NewGroupSn(now, type);
    record.type = type;
    record.model = type == DEVICE_TYPE_CASCADE ? "Cascade" : "Group";
    record.name = CGroupSetup::TrimName(name);
    record.brightness = CGroupSetup::kBrightness;
    record.colorTemp = CGroupSetup::kColorTemp;
    // The members of a cascade after the first show what reaches them by HDMI.
    record.priotize_hdmi = type == DEVICE_TYPE_CASCADE ? 1 : 0;
    record.inputMode = 0;
    record.action = DEVICE_ACTION_NONE;
    record.devices = std::move(members);
    return record;
}

} // namespace

// Runs three checks in order (count, then models, then canvas) and returns the first that fails.
// text is overwritten at each stage, so it holds only the failing check's message, and it is
// cleared on Ok; the map is walked in serial order, which sets the order of the message lines.
CGroupSetup::CascadeCheck
CGroupSetup::CheckCascade(const std::map<std::string, DeviceItem>& displays, std::string& text)
{
    const int count = static_cast<int>(displays.size());
    if (count < kMinCascade) {
        text = "Please select at leat two devices to cascade (hold ctrl to select multiple "
               "devices)";
        return CascadeCheck::TooFew;
    }
    if (count > kMaxCascade) {
        text = "The maximum supported casecade setting up is 6 pieces. Please select no more "
               "than 6 devices to cascade.";
        return CascadeCheck::TooMany;
    }

    // The first display with a model is the reference for the others.
    const DeviceItem* reference = nullptr;
    bool modelsDiffer = false;
    text = "To use the cascade wizard, the devices need to be the same model. Your selected "
           "devices are different model:\n";
    for (const auto& [sn, display] : displays) {
        text += "\n\t" + sn + " : " + display.model;
        if (reference == nullptr) {
            reference = display.model.empty() ? nullptr : &display;
        } else if (display.model != reference->model) {
            modelsDiffer = true;
        }
    }
    text += "\nPlease select the same models or make the cascade by setting the content offset "
            "in Advanced Settings manually!\n";
    if (modelsDiffer) {
        return CascadeCheck::Models;
    }

    // Each display's canvas must take the whole picture: N panels wide.
    const int64_t width = reference != nullptr ? reference->width : 0;
    const int64_t height = reference != nullptr ? reference->height : 0;
    bool tooSmall = false;
    text = "To cascade " + std::to_string(count) + " of " + std::to_string(width) + " x " +
           std::to_string(height) + " Lumatiles, all Lumatiles' canvas resolution need to be at " +
           "least " + std::to_string(count * width) + " x " + std::to_string(height) +
           ". Your selected devices' resolution are:\n\n";
    for (const auto& [sn, display] : displays) {
        text += "\t" + sn + " : " + std::to_string(display.dimensionWidth) + " x " +
                std::to_string(display.dimensionHeight) + "\n";
        // Every display is listed even after one fails, so the message shows all the resolutions.
        if (display.dimensionWidth < count * width || display.dimensionHeight < height) {
            tooSmall = true;
        }
    }
    text += "\nPlease restore the devices to factory default state then restart the cascade "
            "wizard.";
    if (tooSmall) {
        return CascadeCheck::Canvas;
    }
    text.clear();
    return CascadeCheck::Ok;
}

// Three calls, in the order they are returned: DVI input, sending card start at 0,0, then the
// identity program showing the name over the serial. The program JSON is built once, when the list
// is made, and captured by value.
std::vector<TerminalCall> CGroupSetup::IdentifyCalls(const DeviceItem& device)
{
    return {
        [](CTerminalInterface& terminal) { return terminal.SetInputModeDvi(); },
        [](CTerminalInterface& terminal) { return terminal.SetSendingCardStart(0, 0); },
        [identity = CProgramTexts::BuildIdentityProgramJson(device.name + "\n" + device.sn)](
            CTerminalInterface& terminal) {
            return terminal.PostProgramText(kTestModeProgram, identity);
        },
    };
}

// Returns the start, source, brightness and color temperature calls in that order. The start x is
// the position times the display's own width, so position 2 of 128-pixel-wide panels starts at 256
// and position 0 at 0.
std::vector<TerminalCall> CGroupSetup::ArrangeCalls(const DeviceItem& device, int position)
{
    // The first display plays the numbers; the others show their slice of
    // what reaches them through the HDMI chain.
    TerminalCall source = [](CTerminalInterface& terminal) { return terminal.SetInputModeHdmi(); };
    // Only position 0 swaps the HDMI input call for posting the position numbers program.
    if (position == 0) {
        source = [numbers = CProgramTexts::BuildPositionNumbersProgramJson()](
                     CTerminalInterface& terminal) {
            return terminal.PostProgramText(kTestModeProgram, numbers);
        };
    }
    return {
        [x = position * device.width](CTerminalInterface& terminal) {
            return terminal.SetSendingCardStart(x, 0);
        },
        source,
        [](CTerminalInterface& terminal) { return terminal.SetBrightness(kBrightness); },
        [](CTerminalInterface& terminal) { return terminal.SetColorTemp(kColorTemp); },
    };
}

GroupItem CGroupSetup::NewGroup(const std::string& name, std::vector<DeviceItem> members,
                                std::time_t now)
{
    return NewRecord(name, std::move(members), now, DEVICE_TYPE_GROUP);
}

GroupItem CGroupSetup::NewCascade(const std::string& name, std::vector<DeviceItem> members,
                                  std::time_t now)
{
    return NewRecord(name, std::move(members), now, DEVICE_TYPE_CASCADE);
}

// Tries "Cascade N" from the stored count plus one upward, comparing names exactly. With three
// stored records, one of them named "Cascade 4", it returns "Cascade 5"; the loop ends because
// only finitely many stored names can collide.
std::string CGroupSetup::NextCascadeName()
{
    const std::map<std::string, GroupItem> stored = CGroupStore::LoadGroups();
    for (size_t n = stored.size() + 1;; ++n) {
        const std::string name = "Cascade " + std::to_string(n);
        if (std::none_of(stored.begin(), stored.end(),
                         [&name](const auto& entry) { return entry.second.name == name; })) {
            return name;
        }
    }
}

std::string CGroupSetup::TrimName(const std::string& name)
{
    // Trims the six ASCII whitespace characters from both ends only: "  A b\n" becomes "A b", and
    // an all-space name becomes empty.
    constexpr const char* kSpace = " \t\n\v\f\r";
    const size_t first = name.find_first_not_of(kSpace);
    if (first == std::string::npos) {
        return {};
    }
    return name.substr(first, name.find_last_not_of(kSpace) - first + 1);
}

// Returns the first refusal, or empty when the name is allowed. The checks run in order: empty,
// too long, not UTF-8 or holding control bytes, equal to a serial, then clashing with a stored
// record. Serials are compared without regard to case, and the names of stored records exactly.
std::string CGroupSetup::NameRefusal(const std::map<std::string, GroupItem>& stored,
                                     const GroupItem& record, const std::vector<std::string>& known)
{
    const std::string& name = record.name;
    const std::string kind = KindOf(record);
    if (name.empty()) {
        return "a " + kind + " needs a name";
    }
    // The limit counts bytes, not characters, so a multi-byte UTF-8 name reaches it sooner.
    if (name.size() > CProgramInterface::kMaxNameBytes) {
        return "a " + kind + " name is at most " +
               std::to_string(CProgramInterface::kMaxNameBytes) + " bytes long, not " +
               std::to_string(name.size());
    }
    if (!IsUtf8(name) || std::any_of(name.begin(), name.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        })) {
        return "a " + kind + " name is UTF-8 text without control characters";
    }
    // The name may not equal, in any case, the serial of one of the record's members, of any known
    // display, or of the record itself. displaySerial decides whether the message says "display"
    // or the record's kind.
    const bool displaySerial =
        HasMember(record, name) ||
        std::any_of(known.begin(), known.end(),
                    [&name](const std::string& serial) { return SameSerial(serial, name); });
    if (displaySerial || SameSerial(record.sn, name)) {
        return "\"" + name + "\" is the serial of a " + (displaySerial ? "display" : kind) +
               ": a " + kind + " cannot be named so";
    }
    for (const auto& [sn, group] : stored) {
        if (SameSerial(sn, name) || HasMember(group, name)) {
            return "\"" + name + "\" is the serial of a " +
                   (HasMember(group, name) ? "display" : KindOf(group)) + ": a " + kind +
                   " cannot be named so";
        }
        // The record's own stored entry is skipped for the name clash, so saving a record under
        // the name it already has is not refused here.
        if (sn != record.sn && group.name == name) {
            return "a " + std::string(KindOf(group)) + " named \"" + name +
                   "\" is stored already (" + sn + ")";
        }
    }
    return {};
}

// A joining display is refused when another stored record (not the one with record.sn) has it as a
// member, or when it appears more than once among record.devices. The first refusal is returned.
std::string CGroupSetup::MemberRefusal(const std::map<std::string, GroupItem>& stored,
                                       const GroupItem& record,
                                       const std::vector<DeviceItem>& joining)
{
    for (const DeviceItem& display : joining) {
        if (const GroupItem* group = GroupOf(stored, display.sn, record.sn); group != nullptr) {
            return "the display " + display.sn + " is a member of the " + KindOf(*group) + " \"" +
                   group->name + "\" already";
        }
        if (std::count_if(record.devices.begin(), record.devices.end(),
                          [&display](const DeviceItem& member) {
                              return SameSerial(member.sn, display.sn);
                          }) > 1) {
            return "the display " + display.sn + " would be in the " + KindOf(record) + " twice";
        }
    }
    return {};
}

// Returns the first stored record in serial order, other than the one keyed by except, that lists
// the serial as a member, with case ignored.
const GroupItem* CGroupSetup::GroupOf(const std::map<std::string, GroupItem>& stored,
                                      const std::string& serial, const std::string& except)
{
    for (const auto& [sn, group] : stored) {
        if (sn != except && HasMember(group, serial)) {
            return &group;
        }
    }
    return nullptr;
}

// The rule handed to AddGroup runs the name checks first, and the member checks only when the name
// passes, with every member of the added record treated as joining.
CGroupStore::Update CGroupSetup::Create(GroupItem& record, const std::vector<std::string>& known,
                                        std::string& refusal)
{
    return CGroupStore::AddGroup(
        record,
        [&known](const std::map<std::string, GroupItem>& stored, const GroupItem& added) {
            std::string why = NameRefusal(stored, added, known);
            return why.empty() ? MemberRefusal(stored, added, added.devices) : why;
        },
        refusal);
}

CGroupStore::Update CGroupSetup::Rename(const std::string& sn, std::string& name,
                                        const std::vector<std::string>& known, std::string& refusal)
{
    // The trimmed name is written back through the reference, so the caller sees the exact name
    // that is stored or refused.
    name = TrimName(name);
    return CGroupStore::UpdateGroup(
        sn, [&name](GroupItem& group) { group.name = name; }, NameRules(known), &refusal);
}

// known is moved into the rule so it outlives the caller's vector. A record whose name is
// unchanged from its stored entry is let through without any check.
CGroupStore::Rules CGroupSetup::NameRules(std::vector<std::string> known)
{
    return [known = std::move(known)](const std::map<std::string, GroupItem>& stored,
                                      const GroupItem& renamed) {
        const auto before = stored.find(renamed.sn);
        if (before != stored.end() && before->second.name == renamed.name) {
            return std::string();
        }
        return NameRefusal(stored, renamed, known);
    };
}
