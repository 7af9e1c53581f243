#include "core/device/GroupSetup.h"

#include "core/device/GroupStore.h"
#include "core/net/TerminalInterface.h"
#include "core/programs/ProgramTexts.h"

namespace {

GroupItem NewRecord(const std::string& name, std::vector<DeviceItem> members, std::time_t now,
                    int type)
{
    GroupItem record;
    record.sn = CGroupStore::NewGroupSn(now, type);
    record.type = type;
    record.model = type == DEVICE_TYPE_CASCADE ? "Cascade" : "Group";
    record.name = name;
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

std::vector<CGroupSetup::Request> CGroupSetup::IdentifyRequests(const DeviceItem& device)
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

std::vector<CGroupSetup::Request> CGroupSetup::ArrangeRequests(const DeviceItem& device,
                                                               int position)
{
    // The first display plays the numbers; the others show their slice of
    // what reaches them through the HDMI chain.
    Request source = [](CTerminalInterface& terminal) { return terminal.SetInputModeHdmi(); };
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

std::string CGroupSetup::NextCascadeName()
{
    return "Cascade " + std::to_string(CGroupStore::LoadGroups().size() + 1);
}
