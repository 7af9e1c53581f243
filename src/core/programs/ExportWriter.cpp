// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/programs/ExportWriter.h"

#include "core/util/GlobalUtils.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {

constexpr int64_t kMegabyte = int64_t{1} << 20;

// On a drive every file and folder takes whole clusters.
int64_t RoundUp(int64_t bytes, int64_t block)
{
    // Rounds up to whole blocks. With a block of 4096, 1 byte gives 4096, 4096 gives 4096 and 4097
    // gives 8192. 0 bytes stays 0, and a block of 0 or less leaves the bytes as they are.
    return block <= 0 ? bytes : (bytes + block - 1) / block * block;
}

} // namespace

// Only stores the root and the presence check; nothing on disk is touched until Write.
CExportWriter::CExportWriter(std::string root, std::function<FileOpResult()> present)
    : m_root(std::move(root)), m_present(std::move(present))
{
}

void CExportWriter::AddFolder(const std::string& relative)
{
    // Folders are made in the order they are added, one mkdir each, so a parent must come before
    // its child.
    m_folders.push_back(CGlobalUtils::JoinPath(m_root, relative));
}

void CExportWriter::AddCopy(const std::string& source, const std::string& relative)
{
    // Only the source path is kept. Its length is read by CheckSpace and its contents by the copy,
    // both when Write runs.
    m_files.push_back({CGlobalUtils::JoinPath(m_root, relative), source, {}});
}

void CExportWriter::AddText(const std::string& relative, std::string text)
{
    // The empty source marks this entry as text for both CheckSpace and WriteAll.
    m_files.push_back({CGlobalUtils::JoinPath(m_root, relative), {}, std::move(text)});
}

FileOpResult CExportWriter::CheckSpace() const
{
    struct statvfs drive = {};
    // The root itself must already exist; otherwise Write fails here, before any folder is made.
    if (::statvfs(m_root.c_str(), &drive) != 0) {
        return FileOpResult::Failure("The free space of \"" + m_root + "\" could not be read.");
    }
    const auto block = static_cast<int64_t>(drive.f_frsize);
    // Files that are replaced still hold their space until the export is done.
    int64_t needed = RoundUp(1, block) * static_cast<int64_t>(m_folders.size());
    // Each file is rounded to whole blocks on its own. Every listed folder counts one block even
    // when it already exists, so the estimate errs high. For example, with 4096-byte blocks, two
    // folders and one 10000-byte file need 8192 + 12288 = 20480.
    for (const File& file : m_files) {
        const int64_t size = file.source.empty() ? static_cast<int64_t>(file.text.size())
                                                 : CGlobalUtils::GetFileLength(file.source);
        needed += RoundUp(size, block);
    }
    // f_bavail counts the blocks free to an unprivileged process, in units of f_frsize.
    const int64_t available = static_cast<int64_t>(drive.f_bavail) * block;
    if (needed <= available) {
        return FileOpResult::Success();
    }
    // The need rounds up and the free space rounds down. Since needed > available here, the shown
    // need is always larger than the shown free figure.
    return FileOpResult::Failure(
        "There is not enough space on \"" + m_root + "\": the program needs " +
        std::to_string((needed + kMegabyte - 1) / kMegabyte) + " MB, the drive has " +
        std::to_string(available / kMegabyte) + " MB free.");
}

FileOpResult CExportWriter::Write()
{
    // Cleared so that Undo after a later Write touches only what this run did.
    m_createdFolders.clear();
    m_writtenFiles.clear();
    m_replaced.clear();
    FileOpResult result = WriteAll();
    if (!result.Ok()) {
        // Every failure ends here, including a cancel or a failed presence check, so partial work
        // is undone before the error returns.
        Undo();
        return result;
    }
    // Only after full success do the set-aside originals go.
    for (const Replaced& replaced : m_replaced) {
        ::unlink(replaced.saved.c_str());
    }
    return result;
}

FileOpResult CExportWriter::WriteAll()
{
    // The presence check runs before the space check, so a pulled drive is reported as such.
    if (m_present) {
        if (FileOpResult present = m_present(); !present.Ok()) {
            return present;
        }
    }
    if (FileOpResult space = CheckSpace(); !space.Ok()) {
        return space;
    }
    for (const std::string& folder : m_folders) {
        struct stat info = {};
        // lstat does not follow links, so a link to a folder is not S_ISDIR and is refused.
        if (::lstat(folder.c_str(), &info) == 0) {
            // A link would carry the files to wherever it points.
            if (!S_ISDIR(info.st_mode)) {
                return FileOpResult::Failure("\"" + folder +
                                             "\" is in the way: it is a link or a file, not a "
                                             "folder.");
            }
            // A folder that already existed is not recorded, so Undo never removes it.
            continue;
        }
        // The 0777 mode is narrowed by the process umask.
        if (::mkdir(folder.c_str(), 0777) != 0) {
            return FileOpResult::Failure("The folder \"" + folder + "\" could not be created.");
        }
        m_createdFolders.push_back(folder);
    }
    for (size_t done = 0; done < m_files.size(); ++done) {
        const File& file = m_files[done];
        // Called as (done, count) before each file: with 3 files, (0,3), (1,3), (2,3). There is no
        // call after the last file. A false return cancels.
        if (m_progress && !m_progress(done, m_files.size())) {
            return FileOpResult::Failure("The export was cancelled; \"" + m_root +
                                         "\" is as it was.");
        }
        if (m_present) {
            if (FileOpResult present = m_present(); !present.Ok()) {
                return present;
            }
        }
        const std::string failure = "The file \"" + file.target + "\" could not be written.";
        struct stat info = {};
        // lstat means an existing link is renamed aside itself, not the file it points to.
        if (::lstat(file.target.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) {
                return FileOpResult::Failure(failure);
            }
            // Kept aside until the export is done, to be put back if it fails.
            const std::string saved = file.target + ".old-" + std::to_string(::getpid());
            if (std::rename(file.target.c_str(), saved.c_str()) != 0) {
                return FileOpResult::Failure(failure);
            }
            // Recorded only once the rename succeeded, so Undo renames back only what was really
            // moved.
            m_replaced.push_back({file.target, saved});
        }
        const bool written = file.source.empty()
                                 ? CGlobalUtils::WriteStringToFile(file.target, file.text)
                                 : CGlobalUtils::CopyFileTo(file.source, file.target);
        if (!written) {
            return FileOpResult::Failure(file.source.empty() ? failure
                                                             : "The file \"" + file.source +
                                                                   "\" could not be copied to \"" +
                                                                   file.target + "\".");
        }
        // Only fully written files are recorded for Undo to unlink.
        m_writtenFiles.push_back(file.target);
    }
    return FileOpResult::Success();
}

void CExportWriter::Undo()
{
    // New files are removed first so that each saved original can be renamed back into a free
    // name. Created folders then go in the reverse order of creation.
    for (const std::string& file : m_writtenFiles) {
        ::unlink(file.c_str());
    }
    for (const Replaced& replaced : m_replaced) {
        std::rename(replaced.saved.c_str(), replaced.target.c_str());
    }
    std::for_each(m_createdFolders.rbegin(), m_createdFolders.rend(),
                  [](const std::string& folder) { CGlobalUtils::DeletePathRecursive(folder); });
}
