// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// The program library's stored index (defs.json) and imported program files.
// The first byte picks which: 'd' writes the rest as the index; anything else
// imports the rest as "Show.vsn" together with one asset file.
#include "core/app/UserFolders.h"
#include "core/programs/ProgramInterface.h"
#include "core/util/GlobalUtils.h"
#include "fuzz/FuzzSupport.h"

#include <filesystem>

namespace {

constexpr const char* kAssetMd5 = "c04e34d445e31a2159c1bfeb882ba212"; // of "asset"

std::string InputFolder()
{
    return CGlobalUtils::JoinPath(fuzz::PrivateFolder(), "in");
}

void ReadIndex(const std::string& text)
{
    const std::string folder = CProgramInterface::GetProgramsFolder();
    CGlobalUtils::CreateDirectoryRecursive(folder);
    fuzz::Check(CGlobalUtils::WriteStringToFile(CGlobalUtils::JoinPath(folder, "defs.json"), text),
                "the input is written as defs.json");
    std::vector<ProgramInfo> programs;
    fuzz::Check(CProgramInterface::ListPrograms(programs).Ok(), "a written index is read");
    if (programs.empty()) {
        return;
    }
    const std::string name = programs.front().name;
    ProgramInfo found;
    fuzz::Check(CProgramInterface::FindProgram(name, found).Ok() && found.name == name,
                "a listed program is found");
    if (CProgramInterface::CheckProgramName(name).empty()) {
        fuzz::Check(CProgramInterface::DeleteProgram(name).Ok(), "a listed program is deleted");
        fuzz::Check(CProgramInterface::FindProgram(name, found).Ok() && found.name.empty(),
                    "a deleted program is gone");
    }
}

void Import(const std::string& text)
{
    const std::string programFile = CGlobalUtils::JoinPath(InputFolder(), "Show.vsn");
    const std::string asset = CGlobalUtils::JoinPath(InputFolder(), "a.png");
    fuzz::Check(CGlobalUtils::WriteStringToFile(programFile, text) &&
                    CGlobalUtils::WriteStringToFile(asset, "asset"),
                "the program file and its asset are written");
    const FileOpResult result = CProgramInterface::ImportProgram(programFile, {asset});
    ProgramInfo found;
    fuzz::Check(CProgramInterface::FindProgram("Show", found).Ok(), "the index is read");
    if (!result.Ok()) {
        // A program may name a file other than the one asset that comes with
        // it; such an import stops, and only then may the text hold "MD5".
        const bool notAProgram = result.error == "The selected file is not a program file.";
        const bool missesFiles =
            result.error.rfind("The program \"Show\" cannot be imported: ", 0) == 0 &&
            text.find("MD5") != std::string::npos;
        fuzz::Check(notAProgram || missesFiles,
                    "an import fails only for a file that is no program or misses a file");
        return;
    }
    fuzz::Check(found.name == "Show", "an imported program is listed");
    for (const ProgramItem& item : found.items) {
        fuzz::Check(item.md5 == kAssetMd5 && item.path == "a.png",
                    "an imported item names an asset that came with it");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    // Each input starts from no library at all; a damaged one is moved to a
    // sibling folder, so the whole vendor folder goes.
    std::error_code ec;
    std::filesystem::remove_all(
        std::filesystem::path(CUserFolders::ProgramsFolder()).parent_path().parent_path(), ec);
    std::filesystem::remove_all(InputFolder(), ec);
    CGlobalUtils::CreateDirectoryRecursive(InputFolder());

    const std::string text = fuzz::Text(data + 1, size - 1);
    if (data[0] == 'd') {
        ReadIndex(text);
    } else {
        Import(text);
    }
    return 0;
}
