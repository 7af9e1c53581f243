// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/programs/ProgramInfo.h"
#include "core/util/FileOpResult.h"

#include <string>
#include <vector>

// The program library on disk: one folder per program under the per-user
// programs folder (NAME/NAME.vsn and the assets in NAME/assets) and the index
// defs.json. Nothing is kept in memory: every call reads the index again and
// writes it back whole (atomically) when it changes it. Calls are serialised
// between threads and between processes (the window and lumadesk-cli) by a
// lock on defs.json.lock; a call that cannot get it in time fails with a
// message and changes nothing.
class CProgramInterface
{
public:
    static std::string GetProgramsFolder();

    // Every program of the index, in index order. A damaged or old index (one
    // read whole that does not parse, or of an older version) is moved aside
    // with the whole library, which then reads as empty. An index that cannot
    // be read fails with the reason and changes nothing.
    static FileOpResult ListPrograms(std::vector<ProgramInfo>& programs);
    // The first program of that exact name; an empty ProgramInfo when there
    // is none. Fails as ListPrograms does.
    static FileOpResult FindProgram(const std::string& name, ProgramInfo& program);

    // Every write first reads the index as listing does: a damaged one is
    // moved aside, an unreadable one stops the write and is never replaced.

    // Creates or replaces a program from items with full paths: writes its
    // program text, copies the assets into NAME/assets, replaces the index,
    // and only then drops the assets the playlist no longer uses, so the index
    // never names a file that is gone. A stored asset is never overwritten: a
    // file of a name the folder holds gets "_2", "_3", ... before its
    // extension, so each digest in the index is that of the file it names.
    static FileOpResult SaveProgram(const ProgramInfo& program);
    // The editor's save: each entry's path is the user's file, or the stored
    // file name of an asset already in the program. Files are copied into
    // NAME/assets (spaces in their names become "_"), hashed, and the program
    // is saved. A picture shows for the entry's duration, kPictureDuration
    // when it has none; a video for its own length. `openedName` is the name
    // the program had when the editor opened it, empty for a new program;
    // saving under another name may not take a name that the library has.
    // `progress` is told before each entry; a save it stops, or one that
    // cannot copy a file, takes the copies it made away again and leaves the
    // program as it was.
    static FileOpResult SaveEditedProgram(const std::string& name, int32_t width, int32_t height,
                                          const std::vector<ProgramItem>& entries,
                                          const std::string& openedName,
                                          const FileProgress& progress = {});
    // Adds a program file (NAME.vsn, a JSON program text) and its asset files.
    // Items naming a digest that none of the assets has are dropped.
    // `progress` is told before each asset; an import it stops leaves nothing.
    static FileOpResult ImportProgram(const std::string& programFile,
                                      const std::vector<std::string>& assetFiles,
                                      const FileProgress& progress = {});
    // Imports a program file chosen by the user with the files of the
    // "assets" folder beside it, after checking that it is a program text
    // with a named first page and that the library has no such name yet.
    static FileOpResult ImportProgramFile(const std::string& programFile,
                                          const FileProgress& progress = {});
    // Copies the program's text into folder/NAME and the assets its index
    // names into folder/NAME/assets, as one step (CExportWriter), telling
    // `progress` before each file.
    static FileOpResult ExportProgram(const std::string& name, const std::string& folder,
                                      const FileProgress& progress = {});
    // Removes the program's index entries, then its folder. A name that the
    // index does not hold changes nothing.
    static FileOpResult DeleteProgram(const std::string& name);

    // Whether an item path of the index names a file directly in the
    // program's assets folder: not empty, no "/", not "." or "..". Such an
    // item cannot be uploaded or exported; NoAssetName says so.
    static bool IsAssetName(const std::string& path);
    static std::string NoAssetName(const std::string& program, const std::string& path);

    // System programs ("$SYS$...") are never shown in a program list.
    static bool IsSystemProgramName(const std::string& name);
    // The longest name in bytes: NAME.vsn is one file name, and a file name
    // has at most 255 bytes.
    static constexpr size_t kMaxNameBytes = 251;
    // Empty when the name can be a folder of the library, otherwise the reason
    // it cannot: empty, longer than kMaxNameBytes, "defs.json" in any case,
    // starting with "." (so also "." and ".."), or holding "/", "\\" or a
    // control character (an invisible format character such as U+202E
    // counts as one).
    static std::string CheckProgramName(const std::string& name);
};
