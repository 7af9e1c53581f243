// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

// The command families of lumadesk-cli. Each defines its subcommands on the
// application, in the order --help lists them, and registers with the
// context what runs each one.

namespace CLI {
class App;
}
class CCliContext;

// discover, scan
void AddDiscoverCommands(CLI::App& app, CCliContext& context);
// info, set
void AddSettingsCommands(CLI::App& app, CCliContext& context);
// program list|create|upload|activate|delete, library import|export
void AddProgramCommands(CLI::App& app, CCliContext& context);
// usb list|export|network
void AddUsbCommands(CLI::App& app, CCliContext& context);
// network
void AddNetworkCommands(CLI::App& app, CCliContext& context);
// group create|list|show|rename|add|remove|delete, cascade create
void AddGroupCommands(CLI::App& app, CCliContext& context);
// backup, restore
void AddBackupCommands(CLI::App& app, CCliContext& context);
// identify, test-pattern, reset
void AddServiceCommands(CLI::App& app, CCliContext& context);
// watch
void AddWatchCommands(CLI::App& app, CCliContext& context);
// schedule list|show|add|remove|check|preview
void AddScheduleCommands(CLI::App& app, CCliContext& context);
