// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/SecretInput.h"

#include "cli/Interrupt.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <unistd.h>

namespace {

bool ReadLine(std::istream& in, std::string& line)
{
    // A last line with no line break still counts: getline reports failure but has filled line.
    // Input with nothing on it gives false.
    if (!std::getline(in, line) && line.empty()) {
        return false;
    }
    // A CRLF line ending leaves a carriage return behind; it is not part of the password.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

} // namespace

bool ReadSecret(const std::string& file, std::string& secret, std::string& error)
{
    // A named file is read directly; a file that cannot be opened fails at the stream check.
    if (!file.empty() && file != "-") {
        std::ifstream in(file);
        if (!in || !ReadLine(in, secret)) {
            error = "cannot read a password from \"" + file + "\"";
            return false;
        }
        return true;
    }
    bool read = false;
    {
        // Echo is off only for this one read and comes back before any error is written; a signal
        // meanwhile restores it from the signal thread.
        const CliInterrupt::QuietTerminal quiet(STDIN_FILENO);
        // Piped input gets no prompt; on a terminal the newline afterwards stands in for the Enter
        // that was not echoed.
        if (quiet.Active()) {
            std::fputs("Password: ", stderr);
        }
        read = ReadLine(std::cin, secret);
        if (quiet.Active()) {
            std::fputc('\n', stderr);
        }
    }
    if (!read) {
        error = "no password on standard input";
        return false;
    }
    return true;
}
