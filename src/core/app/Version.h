// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <string_view>

// Orders version texts such as "v2.1", "v2.10" and "v10.0": runs of digits
// compare as numbers, everything else byte by byte, so "v10.0" is newer than
// "v2.1". Negative, zero or positive, as a is older than, equal to or newer
// than b.
int CompareVersions(std::string_view a, std::string_view b);
