#include "cli/CliContext.h"
#include "cli/DisplayCommands.h"
#include "cli/commands/Commands.h"
#include "core/programs/ProgramInterface.h"
#include "core/util/GlobalUtils.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace {

int ProgramList(CCliContext& context, const TargetOptions& options)
{
    if (!options.Empty()) {
        return context.RunAndPrint(options, CDisplayCommands::ListPrograms);
    }
    std::vector<ProgramInfo> programs;
    if (FileOpResult read = CProgramInterface::ListPrograms(programs); !read.Ok()) {
        return context.Finish(false, read.error);
    }
    Json::Value array(Json::arrayValue);
    for (const ProgramInfo& program : programs) {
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
        context.Out().Document(array);
    }
    return 0;
}

int ProgramUpload(CCliContext& context, const std::string& name, const TargetOptions& options)
{
    ProgramInfo program;
    if (FileOpResult read = CProgramInterface::FindProgram(name, program); !read.Ok()) {
        return context.Finish(false, read.error);
    }
    if (program.name.empty()) {
        return context.Finish(false, "there is no program \"" + name + "\" in the library");
    }
    std::string text;
    const std::string path = CGlobalUtils::JoinPath(
        CGlobalUtils::JoinPath(CProgramInterface::GetProgramsFolder(), name), name + ".vsn");
    if (CGlobalUtils::ReadFileToString(path, text) == 0) {
        return context.Finish(false, "cannot read the program text " + path);
    }
    context.ShowProgress();
    return context.RunAndPrint(options, [&](CliTarget& target, TargetResult& result) {
        CProgressBar::Meter meter(context.Progress());
        CDisplayCommands::Upload(target, name, text, &meter, result);
        context.Progress().DisplayDone();
    });
}

int LibraryExport(CCliContext& context, const std::string& name, const std::string& folder)
{
    const FileOpResult result = CProgramInterface::ExportProgram(name, folder);
    const std::string target = CGlobalUtils::JoinPath(folder, name);
    Json::Value json;
    json["folder"] = target;
    return context.Finish(
        result.Ok(),
        result.Ok() ? "Program \"" + name + "\" was exported to " + target : result.error, json);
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
    auto options = std::make_shared<ProgramOptions>();

    CLI::App* program = app.add_subcommand("program", "Programs of the library and on displays");
    program->require_subcommand(1);
    CLI::App* list = program->add_subcommand(
        "list", "List the library, or with targets the programs on the displays");
    AddTargetOptions(list, options->targets);
    context.Register(list, [&context, options] { return ProgramList(context, options->targets); });

    CLI::App* upload = program->add_subcommand(
        "upload", "Send a library program: missing assets by FTP, then its text");
    CLI::App* activate =
        program->add_subcommand("activate", "Play a program stored on the displays");
    CLI::App* remove = program->add_subcommand("delete", "Delete a program from the displays");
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
    library->require_subcommand(1);
    CLI::App* libraryImport = library->add_subcommand(
        "import", "Add a program file and the files of the \"assets\" folder beside it");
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
    libraryExport->add_option("FOLDER", options->folder, "Where to put it")
        ->required()
        ->check(CLI::ExistingDirectory);
    context.Register(libraryExport, [&context, options] {
        return LibraryExport(context, options->name, options->folder);
    });
}
