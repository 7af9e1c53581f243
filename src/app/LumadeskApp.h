// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <string>

// The application object: prepares the process, runs the main window and
// releases what it prepared when that window has closed.
class CLumadeskApp
{
public:
    // Runs start-up, the main window and shutdown. Returns the exit code.
    int InitInstance(int& argc, char** argv);

    // The command-line text without the program name: the arguments joined
    // by single blanks.
    static std::string CommandLineText(int argc, char** argv);

private:
    // Loads the legacy serial list and looks for the wallpaper folder, and
    // logs where each was found or that it is missing.
    static void LogShippedData();
};
