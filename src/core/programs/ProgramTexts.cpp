// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/programs/ProgramTexts.h"

#include "core/util/GlobalUtils.h"

#include <json/value.h>

#include <string_view>

namespace {

// The fixed system texts, sent as they stand (no closing line feed). "%s"
// marks where a colour or an identity text goes.
constexpr std::string_view kColourTestTemplate =
    R"({"Programs":{"Program":{"Pages":[{"Regions":[{"Rect":{"X":"0","Y":"0","Width":"1920","Height":"1080"},"Items":[)"
    R"({"Type":"5","BackColor":"0xFFFFFFFF","Text":" ","LogFont":{"lfHeight":"28","lfWidth":"0"}},)"
    R"({"Type":"5","BackColor":"0xFFFF0000","Text":" ","LogFont":{"lfHeight":"28","lfWidth":"0"}},)"
    R"({"Type":"5","BackColor":"0xFF00FF00","Text":" ","LogFont":{"lfHeight":"28","lfWidth":"0"}},)"
    R"({"Type":"5","BackColor":"0xFF0000FF","Text":" ","LogFont":{"lfHeight":"28","lfWidth":"0"}},)"
    R"({"Type":"5","BackColor":"0xFF000000","Text":" ","LogFont":{"lfHeight":"28","lfWidth":"0"}}]}]}]}}})";
// Holds exactly one "%s", inside the BackColor string, so Fill's single replacement lands there
// and the colour is written between the existing quotes.
constexpr std::string_view kOneColourTemplate =
    R"({"Programs":{"Program":{"Pages":[{"Regions":[{"Rect":{"X":"0","Y":"0","Width":"1920","Height":"1080"},"Items":[)"
    R"({"Type":"5","BackColor":"%s","Text":" ","LogFont":{"lfHeight":"28","lfWidth":"0"}}]}]}]}}})";
constexpr std::string_view kPositionNumbersTemplate =
    R"({"Programs":{"Program":{"Pages":[{"Regions":[{"Rect":{"X":"0","Y":"0","Width":"1920","Height":"1080"},"Items":[)"
    R"({"Type":"5","BackColor":"0xFF808080","Text":"   1       2       3       4       5       6",)"
    R"("LogFont":{"lfHeight":"128","lfWidth":"0"}}]}]}]}}})";
// The "%s" sits between the quotes of Text, so whatever Fill puts there must already be valid JSON
// string contents.
constexpr std::string_view kIdentityTemplate =
    R"({"Programs":{"Program":{"Pages":[{"Regions":[{"Rect":{"X":"0","Y":"0","Width":"1920","Height":"1080"},"Items":[)"
    R"({"Type":"5","BackColor":"0xFF808080","Text":"%s","LogFont":{"lfHeight":"28","lfWidth":"0"}}]}]}]}}})";

struct NamedColour
{
    std::string_view name;
    std::string_view backColor;
};
// Looked up by exact, case-sensitive name in BuildTestModeProgramJson; "$SYS$RGBW" is not listed
// because it has its own whole template.
constexpr NamedColour kColours[] = {
    {"$SYS$WHITE", "0xFFFFFFFF"},
    {"$SYS$RED", "0xFFFF0000"},
    {"$SYS$GREEN", "0xFF00FF00"},
    {"$SYS$BLUE", "0xFF0000FF"},
};

// Replaces only the first "%s" of format with value, byte for byte and with no escaping; every
// template passed here holds exactly one.
std::string Fill(std::string_view format, std::string_view value)
{
    std::string text(format);
    text.replace(text.find("%s"), 2, value);
    return text;
}

// Folds only A to Z, so the result does not depend on the locale; every other byte, including each
// byte of a UTF-8 sequence, passes unchanged.
std::string AsciiLower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

} // namespace

// Example: "Lobby Wall" gives "Lobby%20Wall"; AssetFolderPrefix and the page name both come from
// here, so they always spell the name the same way.
std::string CProgramTexts::EncodeName(const std::string& name)
{
    std::string out;
    for (char c : name) {
        if (c == ' ') {
            out += "%20";
        } else {
            out += c;
        }
    }
    return out;
}

std::string CProgramTexts::StoredAssetName(const std::string& path, const std::string& md5)
{
    const std::string fileName = CGlobalUtils::GetFileName(path);
    // Only a dot inside the file name starts an extension: a dot in a folder
    // name (~/.local/share) would name a file the display never receives.
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // Example: path "media/Intro.MP4" with digest "d41d" gives "d41d.mp4"; "media.v2/clip" has its
    // last dot before the last slash and falls back to GetFileName's result. A dot at index 0 does
    // not count either.
    const bool hasExtension =
        dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash);
    if (!hasExtension || md5.empty()) {
        return fileName;
    }
    // substr keeps the dot itself, so the digest is followed directly by ".ext".
    return md5 + AsciiLower(path.substr(dot));
}

std::string CProgramTexts::AssetFolderPrefix(const std::string& name)
{
    // Example: "Lobby Wall" gives ".\Lobby%20Wall.files\"; ExportToDrive builds the drive folder
    // as EncodeName plus ".files", so the two must change together.
    return ".\\" + EncodeName(name) + ".files\\";
}

std::string CProgramTexts::BuildProgramJson(const std::string& name, int32_t width, int32_t height,
                                            const std::vector<ProgramItem>& items)
{
    const std::string prefix = AssetFolderPrefix(name);

    // Every leaf is a string, numbers included, by way of std::to_string.
    Json::Value rect(Json::objectValue);
    rect["X"] = "0";
    rect["Y"] = "0";
    rect["Width"] = std::to_string(width);
    rect["Height"] = std::to_string(height);
    rect["BorderWidth"] = "0";
    rect["BorderColor"] = "0xFFFFFF00";

    Json::Value region(Json::objectValue);
    region["Name"] = "file 1";
    region["type"] = "1";
    region["Rect"] = rect;
    // One entry per item in list order, duplicates included; FilePath joins the asset folder
    // prefix with StoredAssetName's result, so a file with a digest is referenced by digest
    // instead of its own name.
    for (const ProgramItem& item : items) {
        Json::Value entry(Json::objectValue);
        entry["Type"] = std::to_string(item.type);
        entry["Duration"] = std::to_string(item.duration);
        entry["inEffect"]["Type"] = std::to_string(item.inEffectType);
        // The transition time is fixed at 500 for every item; only the transition type comes from
        // the item.
        entry["inEffect"]["Time"] = "500";
        entry["FileSource"]["IsRelative"] = "1";
        entry["FileSource"]["MD5"] = item.md5;
        entry["FileSource"]["FilePath"] = prefix + StoredAssetName(item.path, item.md5);
        region["Items"].append(entry);
    }

    Json::Value page(Json::objectValue);
    page["Name"] = EncodeName(name);
    page["AppointDuration"] = "3600000";
    page["LoopType"] = "1";
    page["Regions"].append(region);

    Json::Value root(Json::objectValue);
    // operator[] creates the nested Programs and Program objects on first access, and append makes
    // Pages an array.
    root["Programs"]["Program"]["Pages"].append(page);
    return CGlobalUtils::ToJsonText(root);
}

std::string CProgramTexts::BuildTestModeProgramJson(const std::string& colourName)
{
    // The five-colour test is a whole template and needs no lookup.
    if (colourName == "$SYS$RGBW") {
        return std::string(kColourTestTemplate);
    }
    std::string_view backColor;
    // The loop runs to the end without breaking; the names are distinct, so at most one matches.
    // An unmatched name leaves backColor empty, giving "BackColor":"".
    for (const NamedColour& colour : kColours) {
        if (colour.name == colourName) {
            backColor = colour.backColor;
        }
    }
    return Fill(kOneColourTemplate, backColor);
}

std::string CProgramTexts::BuildPositionNumbersProgramJson()
{
    return std::string(kPositionNumbersTemplate);
}

std::string CProgramTexts::BuildIdentityProgramJson(const std::string& text)
{
    // Fill does no escaping, so the text goes through CGlobalUtils::JsonStringContents before it
    // is put between the quotes of Text.
    return Fill(kIdentityTemplate, CGlobalUtils::JsonStringContents(text));
}
