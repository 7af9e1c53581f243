// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <string>

// Reads a password from a file, or from standard input when file is empty or
// "-": the first line without its line break. On a terminal it asks for it
// without echo. Passwords never come from the command line, where every user
// of the machine can read them. False, with the reason, when nothing can be read.
bool ReadSecret(const std::string& file, std::string& secret, std::string& error);
