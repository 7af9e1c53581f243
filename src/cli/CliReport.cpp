#include "cli/CliReport.h"

#include "cli/CliTarget.h"
#include "core/util/GlobalUtils.h"

#include <cstdio>
#include <iostream>

void TargetResult::Fail(const std::string& what)
{
    failures.push_back(what);
    lines.push_back(label + ": " + what);
}

TargetResult TargetResult::For(const CliTarget& target)
{
    TargetResult result;
    const std::string& serial = target.device.sn.empty() ? target.given : target.device.sn;
    result.label = target.device.ip.empty() || target.device.ip == serial
                       ? serial
                       : serial + " (" + target.device.ip + ")";
    result.json["sn"] = target.device.sn;
    result.json["ip"] = target.device.ip;
    result.json["name"] = target.device.name;
    result.json["target"] = target.given;
    return result;
}

void PrintJson(const Json::Value& value)
{
    std::cout << CGlobalUtils::ToJsonText(value) << std::flush;
}

int PrintResults(const std::vector<TargetResult>& results, bool json)
{
    bool allOk = true;
    Json::Value array(Json::arrayValue);
    for (const TargetResult& result : results) {
        allOk = allOk && result.Ok();
        if (json) {
            Json::Value entry = result.json;
            entry["ok"] = result.Ok();
            Json::Value& failures = entry["failures"] = Json::Value(Json::arrayValue);
            for (const std::string& failure : result.failures) {
                failures.append(failure);
            }
            array.append(entry);
        } else {
            for (const std::string& line : result.lines) {
                std::cout << line << '\n';
            }
        }
    }
    if (json) {
        PrintJson(array);
    }
    std::cout << std::flush;
    for (const TargetResult& result : results) {
        for (const std::string& failure : result.failures) {
            std::cerr << "lumadesk-cli: failed: " << result.label << ": " << failure << '\n';
        }
    }
    return allOk ? 0 : 1;
}

const char* ConnectionName(int32_t connectionType)
{
    switch (connectionType) {
    case CONNECTION_USB:
        return "usb";
    case CONNECTION_HOTSPOT:
        return "hotspot";
    case CONNECTION_NETWORK:
        return "network";
    default:
        return "unknown";
    }
}
