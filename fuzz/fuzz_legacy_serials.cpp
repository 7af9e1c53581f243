// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// The legacy serial list file and the serials discovery maps with it.
#include "core/device/DeviceInfo.h"
#include "core/device/LegacyModel.h"
#include "core/util/GlobalUtils.h"
#include "fuzz/FuzzSupport.h"

#include <sstream>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = fuzz::Text(data, size);
    const std::string path = CGlobalUtils::JoinPath(fuzz::PrivateFolder(), "legacy_serials.txt");
    fuzz::Check(CGlobalUtils::WriteStringToFile(path, text), "the list is written");

    CLegacySerials serials;
    fuzz::Check(serials.Load(path), "a readable list loads");

    // Every line of the list, as a serial a display might send.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        DeviceInfo record;
        const bool mapped = ApplyLegacySerial(line, record, serials);
        fuzz::Check(mapped == IsMappableLegacySerial(line), "mappable serials are mapped");
        if (mapped) {
            fuzz::Check(record.sn == "LTX" + line.substr(6) && record.width == 288,
                        "a mapped serial gets the legacy model");
            fuzz::Check(serials.Contains(line) == (record.model != "Lumatile"),
                        "only listed serials keep the model's name");
        }
    }
    return 0;
}
