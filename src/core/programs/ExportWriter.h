// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/util/FileOpResult.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Writes the files of one export into a destination (a drive, or a folder
// the user chose) as one step. The free space is checked before anything is
// written, no folder that is a link is written through, and when anything
// fails the folders and files it created go again and the files it replaced
// are put back, so the destination is as it was.
class CExportWriter
{
public:
    // `present` runs before every write and stops the export when it fails:
    // a drive pulled part-way must not turn into writes to the local disk.
    explicit CExportWriter(std::string root, std::function<FileOpResult()> present = {});

    // Paths are relative to the root; folders are added parents first.
    void AddFolder(const std::string& relative);
    void AddCopy(const std::string& source, const std::string& relative);
    void AddText(const std::string& relative, std::string text);
    // Told before each file; stopping undoes the export.
    void SetProgress(FileProgress progress) { m_progress = std::move(progress); }

    FileOpResult Write();

private:
    struct File
    {
        std::string target;
        std::string source; // empty for a text
        std::string text;
    };
    // A replaced file, moved aside until the export is done.
    struct Replaced
    {
        std::string target;
        std::string saved;
    };

    FileOpResult CheckSpace() const;
    FileOpResult WriteAll();
    void Undo();

    std::string m_root;
    std::function<FileOpResult()> m_present;
    FileProgress m_progress;
    std::vector<std::string> m_folders;
    std::vector<File> m_files;
    std::vector<std::string> m_createdFolders;
    std::vector<std::string> m_writtenFiles;
    std::vector<Replaced> m_replaced;
};
