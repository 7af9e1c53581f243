// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/programs/UsbProgramExport.h"

#include "core/programs/ExportWriter.h"
#include "core/programs/ProgramInterface.h"
#include "core/programs/ProgramTexts.h"
#include "core/programs/UsbDrive.h"
#include "core/util/GlobalUtils.h"

#include <set>
#include <string_view>

namespace {

// Written unchanged as DMBConfig.cfg in the drive's root by ExportToDrive.
constexpr std::string_view kMarkerText =
    R"(<?xml version="1.0" encoding="utf-8"?><DMBConfig><ProgramPosition>UFlash</ProgramPosition></DMBConfig>)";

// Every item plays six seconds and comes in with transition 1, whatever its
// settings in the JSON program text.
constexpr std::string_view kItemSettings =
    "<Version>0x00000001</Version><BackColor>0xFF000000</BackColor><Alhpa>1.000000</Alhpa>"
    "<Duration>6000</Duration><BeGlaring>0</BeGlaring><IsNeedUpdate>0</IsNeedUpdate>"
    "<UpdateInterval>10000</UpdateInterval><MirrorOrHandstand>0</MirrorOrHandstand>"
    "<PlayTimes>1</PlayTimes><effect><IsStatic>0</IsStatic><StayType>0</StayType></effect>"
    "<inEffect><Type>1</Type><Time>500</Time><repeatX>1</repeatX><repeatY>1</repeatY>"
    "<IsTran>0</IsTran></inEffect><outEffect><Type>1</Type><Time>500</Time><repeatX>1</repeatX>"
    "<repeatY>1</repeatY><IsTran>1</IsTran></outEffect>";

// Replaces the five XML special characters with entities and copies every other byte unchanged;
// example: "A&B" gives "A&amp;B".
std::string XmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Builds the whole .vsn by appending strings in document order, with no XML library, so the
// element order here is the order written. name sets the asset folder prefix, while program
// supplies the size, the items and the library folder the digests are read from.
std::string VsnXml(const std::string& name, const ProgramInfo& program)
{
    const std::string prefix = XmlEscape(CProgramTexts::AssetFolderPrefix(name));
    // The digest of the program name's bytes fills both Vsnmd5 and Id.
    const std::string digest =
        CGlobalUtils::Md5OfBytes(program.name.data(), static_cast<int32_t>(program.name.size()));
    const std::string width = std::to_string(program.width);
    const std::string height = std::to_string(program.height);
    // The library's copy of the assets, read here only to compute each item's MD5.
    const std::string assets = CGlobalUtils::JoinPath(
        CGlobalUtils::JoinPath(CProgramInterface::GetProgramsFolder(), program.name), "assets");

    std::string xml = R"(<?xml version="1.0" encoding="utf-8"?><Programs><BePacked>1</BePacked>)";
    xml += "<FrameTime>60000</FrameTime>";
    xml += "<Vsnmd5>" + digest + "</Vsnmd5>";
    xml += "<Program>";
    xml += "<Id>" + digest + "</Id>";
    xml += "<Name>LED1</Name><Version>7536741</Version>";
    // Width and height are written twice, for the program and for its one region, which covers the
    // whole program.
    xml += "<Information><Width>" + width + "</Width><Height>" + height + "</Height></Information>";
    xml += "<Pages><Page>";
    xml += "<AppointDuration>3600000</AppointDuration><LoopType>1</LoopType>"
           "<BgColor>0xFF000000</BgColor>";
    xml += "<Regions><Region>";
    xml += "<Name>File Window 1</Name><Layer>1</Layer>";
    xml += "<Rect><X>0</X><Y>0</Y>";
    xml += "<Width>" + width + "</Width>";
    xml += "<Height>" + height + "</Height>";
    xml += "<BorderWidth>0</BorderWidth><BorderColor>0xFFFFFF00</BorderColor>";
    xml += "</Rect>";
    xml += "<Items>";
    // Items are numbered File1, File2 and so on in list order; a path listed twice gets two items
    // and two numbers.
    int number = 1;
    for (const ProgramItem& item : program.items) {
        xml += "<Item>";
        xml += "<Name>File" + std::to_string(number++) + "</Name>";
        xml += "<Type>" + std::to_string(item.type) + "</Type>";
        // The same fixed timing and transitions for every item; see kItemSettings.
        xml += kItemSettings;
        xml += "<FileSource>";
        xml += "<IsRelative>1</IsRelative>";
        // Unlike the JSON program text, FilePath uses the item's own path, not a digest name,
        // which is where ExportToDrive copies the file inside the prefix folder.
        xml += "<FilePath>" + prefix + XmlEscape(item.path) + "</FilePath>";
        // Each listed file is read from the library to hash it, once per item, so a repeated path
        // is hashed each time.
        xml +=
            "<MD5>" + CGlobalUtils::Md5OfFile(CGlobalUtils::JoinPath(assets, item.path)) + "</MD5>";
        xml += "</FileSource>";
        xml += "<ReserveAS>0</ReserveAS>";
        xml += "</Item>";
    }
    xml += "</Items></Region></Regions></Page></Pages></Program></Programs>";
    return xml;
}

} // namespace

// FindProgram's result is not checked: whatever program holds after the call is written out.
std::string CUsbProgramExport::BuildVsnXml(const std::string& name)
{
    ProgramInfo program;
    CProgramInterface::FindProgram(name, program);
    return VsnXml(name, program);
}

FileOpResult CUsbProgramExport::ExportToDrive(const std::string& name, const std::string& driveRoot,
                                              const FileProgress& progress)
{
    // Each failed check returns before any writer exists, so nothing reaches the drive.
    if (std::string error = CProgramInterface::CheckProgramName(name); !error.empty()) {
        return FileOpResult::Failure(error);
    }
    ProgramInfo program;
    if (FileOpResult read = CProgramInterface::FindProgram(name, program); !read.Ok()) {
        return read;
    }
    // Only an exact name match is exported, because the asset folder below is looked up under
    // name, not program.name.
    if (program.name != name) {
        return FileOpResult::Failure("The program \"" + name +
                                     "\" has no files on this computer to export.");
    }
    // The assets the index names, each once; the assets folder may hold
    // other files, which are no part of the program.
    CExportWriter writer(driveRoot, [&driveRoot] { return CheckDrivePresent(driveRoot); });
    // The presence-check lambda captures driveRoot by reference; the writer is local and ends
    // before the function returns, so the reference outlives it.
    writer.SetProgress(progress);
    // Must equal what AssetFolderPrefix puts between ".\" and "\", or the .vsn would point at a
    // folder that is not on the drive.
    const std::string folder = CProgramTexts::EncodeName(name) + ".files";
    writer.AddFolder(folder);
    const std::string assets = CGlobalUtils::JoinPath(
        CGlobalUtils::JoinPath(CProgramInterface::GetProgramsFolder(), name), "assets");
    // Paths already queued; example: items a.png, b.png, a.png give two copies, while the .vsn
    // still lists three items.
    std::set<std::string> files;
    for (const ProgramItem& item : program.items) {
        // One bad item path fails the whole export, and it returns before Write is called.
        if (!CProgramInterface::IsAssetName(item.path)) {
            return FileOpResult::Failure(CProgramInterface::NoAssetName(name, item.path));
        }
        if (files.insert(item.path).second) {
            writer.AddCopy(CGlobalUtils::JoinPath(assets, item.path),
                           CGlobalUtils::JoinPath(folder, item.path));
        }
    }
    // The .vsn is named with the name as given while its folder uses the encoded name; the .vsn
    // refers to the folder only through AssetFolderPrefix.
    writer.AddText(name + ".vsn", VsnXml(name, program));
    writer.AddText("DMBConfig.cfg", std::string(kMarkerText));
    // Every file is queued first; Write puts them on the drive, with the presence check handed to
    // the writer's constructor.
    return writer.Write();
}
