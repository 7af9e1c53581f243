// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <string>
#include <vector>

struct SimMultipartPart
{
    std::string name;
    std::string filename;
    std::string contentType;
    std::string data;
};

// Splits a multipart/form-data body into its parts, in order. The server
// library would parse such bodies itself and drop the raw bytes, which the
// journal needs, so the simulator reads them here.
class CSimMultipart
{
public:
    // False with the reason when the body does not follow the form (no
    // boundary, a part without headers, no closing delimiter).
    static bool Parse(const std::string& contentType, const std::string& body,
                      std::vector<SimMultipartPart>& parts, std::string& error);

private:
    static std::string Boundary(const std::string& contentType);
    static std::string Parameter(const std::string& header, const std::string& name);
};
