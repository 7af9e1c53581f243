// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "sim/SimProgramCheck.h"

#include "core/util/GlobalUtils.h"

#include <algorithm>
#include <cctype>

namespace {

// Used so that the MD5 given in the program matches md5Of's lower-case hex whatever its case.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The items of every region of every page.
std::vector<Json::Value> Items(const Json::Value& root)
{
    // A level that is missing or is not an array adds nothing. A program without pages therefore
    // yields no items and is not treated as an error.
    std::vector<Json::Value> items;
    const Json::Value pages = CGlobalUtils::GetJsonPath(root, {"Programs", "Program", "Pages"});
    for (const auto& page : pages.isArray() ? pages : Json::Value(Json::arrayValue)) {
        const Json::Value regions = CGlobalUtils::GetJsonPath(page, {"Regions"});
        for (const auto& region : regions.isArray() ? regions : Json::Value(Json::arrayValue)) {
            const Json::Value list = CGlobalUtils::GetJsonPath(region, {"Items"});
            for (const auto& item : list.isArray() ? list : Json::Value(Json::arrayValue)) {
                items.push_back(item);
            }
        }
    }
    return items;
}

} // namespace

std::string CSimProgramCheck::RelativeAssetPath(const std::string& filePath)
{
    std::string path = filePath;
    // Backslashes become slashes first, so Windows-style paths split the same way as others.
    std::replace(path.begin(), path.end(), '\\', '/');
    std::string out;
    size_t start = 0;
    // The `<=` lets the loop take the segment after the last slash. start only passes the size
    // once that segment is done.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            slash = path.size();
        }
        const std::string segment = path.substr(start, slash - start);
        // Any ".." rejects the whole path, even "a/../b", which would stay inside the folder.
        if (segment == "..") {
            return std::string();
        }
        // Empty and "." segments drop out, so ".\\x.files\\y.jpg" becomes "x.files/y.jpg" and "./"
        // becomes "", which is treated like a rejected path.
        if (!segment.empty() && segment != ".") {
            out += (out.empty() ? "" : "/") + segment;
        }
        start = slash + 1;
    }
    return out;
}

void CSimProgramCheck::Check(SimProgram& program, const std::string& programFolder,
                             const Md5Of& md5Of)
{
    // Every output is reset, so checking the same program again reports only on its current text.
    program.assets.clear();
    program.missing.clear();
    program.mismatched.clear();
    program.error.clear();
    Json::Value root;
    // On this early return, assets, missing and mismatched stay empty.
    if (!CGlobalUtils::ParseJson(program.text, root) || !root.isObject()) {
        program.error = "the program text is not a JSON object";
        program.complete = false;
        return;
    }
    for (const auto& item : Items(root)) {
        const Json::Value source = CGlobalUtils::GetJsonPath(item, {"FileSource"});
        if (!source.isObject()) {
            continue; // text items carry no file
        }
        const std::string filePath = CGlobalUtils::GetJsonString(source, "FilePath", "");
        const std::string relative = RelativeAssetPath(filePath);
        // A rejected or empty path is reported in missing as written, not as an FTP path, and is
        // left out of assets.
        if (relative.empty()) {
            program.missing.push_back(filePath);
            continue;
        }
        const std::string ftpPath = "/program/" + relative;
        program.assets.push_back(ftpPath);
        const std::string local = programFolder + "/" + relative;
        // A directory where the file should be counts as missing. The MD5 is not checked then.
        if (!CGlobalUtils::PathExists(local) || CGlobalUtils::IsDirectory(local)) {
            program.missing.push_back(ftpPath);
            continue;
        }
        // An item without an MD5 passes on presence alone, and md5Of is not called for it.
        const std::string md5 = Lower(CGlobalUtils::GetJsonString(source, "MD5", ""));
        if (!md5.empty() && md5Of(local) != md5) {
            program.mismatched.push_back(ftpPath);
        }
    }
    // A program that names no files at all comes out complete.
    program.complete = program.missing.empty() && program.mismatched.empty();
}
