#pragma once

#include "core/device/DeviceItem.h"
#include "core/device/GroupItem.h"

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

class CTerminalInterface;

// How groups and cascades are made, whoever makes them (the window, its
// cascade wizard, lumadesk-cli): the checks on the displays, what each
// member of a cascade is given, and the records the store keeps.
class CGroupSetup
{
public:
    static constexpr int kMinCascade = 2;
    static constexpr int kMaxCascade = 6;
    // What a new group and a cascade's members start with.
    static constexpr int32_t kBrightness = 20;
    static constexpr int32_t kColorTemp = 6500;
    static constexpr const char* kTestModeProgram = "$SYS$TEST_MODE.vsn";
    // Between the requests to one display, which it takes one at a time.
    static constexpr std::chrono::milliseconds kRequestPause{200};

    enum class CascadeCheck
    {
        Ok,
        TooFew,
        TooMany,
        // `text` lists each display's model.
        Models,
        // `text` lists each display's canvas (its dimension).
        Canvas,
    };
    // Displays keyed by serial, with their dimension read. Besides Ok,
    // `text` is the window's message for the refusal.
    static CascadeCheck CheckCascade(const std::map<std::string, DeviceItem>& displays,
                                     std::string& text);

    // One request to a display; true when the display took it.
    using Request = std::function<bool(CTerminalInterface&)>;
    // The wizard's first step for one display, in order: its own picture on
    // its DVI input at offset 0, 0, showing its name and serial number.
    static std::vector<Request> IdentifyRequests(const DeviceItem& device);
    // The display at `position` (0 at the left) gets its slice of the
    // picture, in order: the offset position x its width; the first plays the
    // position numbers, the others show the HDMI chain; the brightness and
    // colour temperature of a new cascade.
    static std::vector<Request> ArrangeRequests(const DeviceItem& device, int position);

    // New records with their serial for `now` (free in the store), type,
    // model and the settings a new group or cascade has.
    static GroupItem NewGroup(const std::string& name, std::vector<DeviceItem> members,
                              std::time_t now);
    // Members left to right.
    static GroupItem NewCascade(const std::string& name, std::vector<DeviceItem> members,
                                std::time_t now);
    // "Cascade N": N one more than the groups the store holds.
    static std::string NextCascadeName();
};
