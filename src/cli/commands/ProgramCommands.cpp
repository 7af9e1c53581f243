// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/CliContext.h"
#include "cli/DisplayCommands.h"
#include "cli/commands/Commands.h"
#include "core/programs/ProgramFiles.h"
#include "core/programs/ProgramInterface.h"
#include "core/util/GlobalUtils.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <memory>

namespace {

// With targets, lists the programs stored on the displays; without targets, lists the local
// library.
int ProgramList(CCliContext& context, const TargetOptions& options)
{
    if (!options.Empty()) {
        return context.RunAndPrint(options, CDisplayCommands::ListPrograms);
    }
    std::vector<ProgramInfo> programs;
    // A failed library read ends the command with that read's error text.
    if (FileOpResult read = CProgramInterface::ListPrograms(programs); !read.Ok()) {
        return context.Finish(false, read.error);
    }
    Json::Value array(Json::arrayValue);
    for (const ProgramInfo& program : programs) {
        // In JSON mode the entries are collected into one "programs" array. In text mode each
        // program prints as one tab-separated line of name, resolution and size in KB.
        if (context.Json()) {
            Json::Value entry;
            entry["name"] = program.name;
            entry["resolution"] = program.resolution;
            entry["size"] = static_cast<Json::Int64>(program.size);
            entry["items"] = static_cast<Json::UInt64>(program.items.size());
            array.append(entry);
        } else {
            context.Out().Line(Shown(program.name) + '\t' + Shown(program.resolution) + '\t' +
                               CGlobalUtils::FormatSizeKB(program.size));
        }
    }
    if (context.Json()) {
        context.Out().Set("programs", array);
    }
    // An empty library still succeeds; in JSON mode it sets an empty "programs" array.
    return 0;
}

// Sends a library program: checks that it exists, reads its text from the programs folder at
// NAME/NAME.vsn, then uploads to each target under a shared progress display.
int ProgramUpload(CCliContext& context, const std::string& name, const TargetOptions& options)
{
    ProgramInfo program;
    if (FileOpResult read = CProgramInterface::FindProgram(name, program); !read.Ok()) {
        return context.Finish(false, read.error);
    }
    // FindProgram can succeed without a match; a program whose name is still empty marks that
    // case.
    if (program.name.empty()) {
        return context.Finish(false, "there is no program \"" + name + "\" in the library");
    }
    std::string text;
    const std::string path = CGlobalUtils::JoinPath(
        CGlobalUtils::JoinPath(CProgramInterface::GetProgramsFolder(), name), name + ".vsn");
    // A zero return from ReadFileToString is taken as a failed read, before any display is
    // contacted.
    if (CGlobalUtils::ReadFileToString(path, text) == 0) {
        return context.Finish(false, "cannot read the program text " + path);
    }
    context.ShowProgress();
    return context.RunAndPrint(options, [&](CliTarget& target, TargetResult& result) {
        // Each target gets its own meter on the shared progress bar, and DisplayDone closes that
        // target's part once Upload returns.
        CProgressBar::Meter meter(context.Progress());
        CDisplayCommands::Upload(target, name, text, &meter, result);
        context.Progress().DisplayDone();
    });
}

int LibraryExport(CCliContext& context, const std::string& name, const std::string& folder)
{
    const FileOpResult result = CProgramInterface::ExportProgram(name, folder);
    // The reported folder is FOLDER/NAME whether or not the export succeeded.
    const std::string target = CGlobalUtils::JoinPath(folder, name);
    Json::Value json;
    json["folder"] = target;
    return context.Finish(
        result.Ok(),
        result.Ok() ? "Program \"" + name + "\" was exported to " + target : result.error, json);
}

// What program create takes.
struct CreateOptions
{
    std::string name;
    // Files are kept in command-line order, which becomes the order of the program's items.
    std::vector<std::string> files;
    // Seconds per item. It stays 0 when --duration is absent and is multiplied by 1000 for each
    // item.
    int32_t duration = 0;
    std::string target;
    // Pixels; 0 means a single display's width.
    int32_t width = 0;
};

// The target device of --target: an item of the editor's list or the height
// of one of its displays. -1 when it is neither.
int TargetIndex(const std::string& key)
{
    // No --target picks the first entry of kProgramTargets.
    if (key.empty()) {
        return 0;
    }
    // The text match is tried first, so a key that matches a target's text wins over a height that
    // happens to equal it.
    if (const int index = CProgramFiles::TargetIndexOfText(key); index >= 0) {
        return index;
    }
    // Heights are compared as decimal text, so a key with leading zeros or spaces matches no
    // height.
    for (int i = 0; i < kProgramTargetCount; ++i) {
        if (key == std::to_string(kProgramTargets[i].height)) {
            return i;
        }
    }
    return -1;
}

int ProgramCreate(CCliContext& context, const CreateOptions& options)
{
    // Order matters: the target is checked, then the width, then the name, then each file, and the
    // program is saved only after every file is accepted.
    const int target = TargetIndex(options.target);
    if (target < 0) {
        std::string known;
        // Builds a comma-separated list of every known target text for the error message.
        for (const ProgramTarget& t : kProgramTargets) {
            known += (known.empty() ? "" : ", ") + std::string(t.text);
        }
        return context.UsageError("unknown target \"" + options.target + "\" (known: " + known +
                                  ", or the height of one of their displays)");
    }
    const ProgramTarget& device = kProgramTargets[target];
    // One to six displays side by side, as the editor offers.
    int32_t width = options.width == 0 ? device.width : options.width;
    std::string widths;
    bool offered = false;
    // One pass both checks the width and builds the allowed list. For example, with a display
    // width of 128 and three panels allowed, widths becomes "128, 256 or 384" and a width of 200
    // is refused.
    for (int n = 1; n <= kMaxProgramPanels; ++n) {
        offered = offered || width == n * device.width;
        widths += (n == 1                   ? ""
                   : n == kMaxProgramPanels ? " or "
                                            : ", ") +
                  std::to_string(n * device.width);
    }
    if (!offered) {
        return context.UsageError("--width for " + std::string(device.text) + " is " + widths);
    }
    std::string name = options.name;
    // Trims whitespace at both ends. For an all-blank name the first erase clears it;
    // find_last_not_of then gives npos, and npos + 1 wraps to 0, so the second erase does nothing
    // and the empty check refuses the name.
    name.erase(0, name.find_first_not_of(" \t\r\n\f\v"));
    name.erase(name.find_last_not_of(" \t\r\n\f\v") + 1);
    if (name.empty()) {
        return context.Finish(false, "Program Name cannot be empty.");
    }
    std::vector<ProgramItem> entries;
    for (const std::string& file : options.files) {
        ProgramItem entry;
        // A bare file name would be taken for an asset the program holds.
        std::error_code error;
        std::filesystem::path path = std::filesystem::absolute(file, error).lexically_normal();
        // The user named a link: it leads to its file, as cp follows one, and
        // the program holds that file under its own name. A link to nothing
        // stays as it is and is refused as unreadable.
        if (std::filesystem::is_symlink(path, error)) {
            // canonical resolves the whole chain of links. If it fails, the path stays the link
            // itself and the media check refuses it.
            if (std::filesystem::path target = std::filesystem::canonical(path, error); !error) {
                path = target;
            }
        }
        entry.path = path.string();
        // The first refused file ends the command, so nothing is saved for a partly valid list.
        if (std::string refusal = CProgramFiles::CheckMediaFile(entry.path); !refusal.empty()) {
            return context.Finish(false, refusal);
        }
        entry.type = CProgramFiles::TypeOfFile(entry.path);
        entry.duration = options.duration * 1000;
        entries.push_back(entry);
    }
    const FileOpResult saved =
        CProgramInterface::SaveEditedProgram(name, width, device.height, entries, "");
    Json::Value json;
    json["name"] = name;
    json["width"] = width;
    json["height"] = device.height;
    json["items"] = static_cast<Json::UInt64>(entries.size());
    // The success text counts files with singular or plural. For example, two files at 256 by 64
    // give "was created: 2 files, 256 x 64".
    return context.Finish(
        saved.Ok(),
        saved.Ok() ? "Program \"" + name + "\" was created: " + std::to_string(entries.size()) +
                         (entries.size() == 1 ? " file, " : " files, ") + std::to_string(width) +
                         " x " + std::to_string(device.height)
                   : saved.error,
        json);
}

} // namespace

void AddProgramCommands(CLI::App& app, CCliContext& context)
{
    struct ProgramOptions
    {
        std::string name;
        TargetOptions targets;
        std::string file;
        std::string folder;
    };
    // list, upload, activate, delete, import and export all write into this one object; NAME and
    // the targets are bound in several of them.
    auto options = std::make_shared<ProgramOptions>();

    CLI::App* program = app.add_subcommand("program", "Programs of the library and on displays");
    CLI::App* list = program->add_subcommand(
        "list", "List the library, or with targets the programs on the displays");
    AddTargetOptions(list, options->targets);
    context.Register(list, [&context, options] { return ProgramList(context, options->targets); });

    // create keeps its own storage, so its NAME does not share a field with the other subcommands.
    auto create = std::make_shared<CreateOptions>();
    CLI::App* createCommand = program->add_subcommand(
        "create", "Make a library program of pictures and videos, in the order given, as the "
                  "program editor does");
    createCommand->add_option("NAME", create->name, "Program name")->required();
    createCommand->add_option("FILE", create->files, "Pictures and videos")->required();
    createCommand
        ->add_option("--duration", create->duration,
                     "Seconds each picture shows (default 5); videos play their own length")
        ->check(CLI::Range(1, 86400));
    createCommand
        ->add_option("--target", create->target,
                     "Target device: LTX560-1.9 (default), LTX560-2.5, LTX640-1.8, LTX640-2.0, "
                     "LTX640-2.5, or the height of its display")
        ->type_name("KEY");
    createCommand
        ->add_option("--width", create->width,
                     "Program width: one to six of the target's displays side by side (default "
                     "one)")
        ->type_name("PIXELS");
    context.Register(createCommand, [&context, create] { return ProgramCreate(context, *create); });

    CLI::App* upload = program->add_subcommand(
        "upload", "Send a library program: missing assets by FTP, then its text");
    CLI::App* activate =
        program->add_subcommand("activate", "Play a program stored on the displays");
    CLI::App* remove = program->add_subcommand("delete", "Delete a program from the displays");
    // The same name and targets fields are bound in each of the three commands, and each callback
    // reads them back.
    for (CLI::App* command : {upload, activate, remove}) {
        command->add_option("NAME", options->name, "Program name")->required();
        AddTargetOptions(command, options->targets);
    }
    context.Register(upload, [&context, options] {
        return ProgramUpload(context, options->name, options->targets);
    });
    context.Register(activate, [&context, options] {
        return context.RunAndPrint(options->targets, [&](CliTarget& target, TargetResult& result) {
            CDisplayCommands::Activate(target, options->name, result);
        });
    });
    context.Register(remove, [&context, options] {
        return context.RunAndPrint(options->targets, [&](CliTarget& target, TargetResult& result) {
            CDisplayCommands::Delete(target, options->name, result);
        });
    });

    CLI::App* library = app.add_subcommand("library", "Import and export library programs");
    CLI::App* libraryImport = library->add_subcommand(
        "import", "Add a program file and the files of the \"assets\" folder beside it");
    // CLI::ExistingFile refuses a missing path while parsing, before the callback runs.
    libraryImport->add_option("FILE", options->file, "The program file (NAME.vsn)")
        ->required()
        ->check(CLI::ExistingFile);
    context.Register(libraryImport, [&context, options] {
        const FileOpResult result = CProgramInterface::ImportProgramFile(options->file);
        return context.Finish(result.Ok(),
                              result.Ok() ? "Program imported successfully." : result.error);
    });
    CLI::App* libraryExport =
        library->add_subcommand("export", "Copy a program into FOLDER/NAME with its assets");
    libraryExport->add_option("NAME", options->name, "Program name")->required();
    // CLI::ExistingDirectory requires the destination folder to exist already.
    libraryExport->add_option("FOLDER", options->folder, "Where to put it")
        ->required()
        ->check(CLI::ExistingDirectory);
    context.Register(libraryExport, [&context, options] {
        return LibraryExport(context, options->name, options->folder);
    });
}
