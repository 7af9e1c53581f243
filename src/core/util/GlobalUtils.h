// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <json/value.h>

// Stateless helpers for files, folders, paths, text conversion, MD5 digests
// and JSON texts. Paths are UTF-8 with '/' as the separator. Nothing here
// reports to the user or to the log: each call returns a plain result.
class CGlobalUtils
{
public:
    // Files and folders. Files are opened for reading the one safe way:
    // OpenRegularFile.

    // A read-only descriptor of the regular file at path, or -1 with the
    // reason in `error`. A symbolic link as the last component is refused
    // (ELOOP), and so is anything that is no regular file (EISDIR for a folder,
    // EINVAL for a pipe, a socket or a device), without waiting on it.
    static int OpenRegularFile(const std::string& path, std::error_code& error);
    static uint32_t ReadFileToString(const std::string& path, std::string& out);
    // Appends the whole file to `out`. False, with the reason in `error`, when
    // it could not be opened or read to its end (a missing file gives
    // std::errc::no_such_file_or_directory).
    static bool ReadFileToString(const std::string& path, std::string& out, std::error_code& error);
    // Replaces the file atomically (temporary file in the same folder, then a
    // rename), so readers see the old file or the new one, never a torn one.
    // The file and its folder are synced, so the new file outlives a power
    // loss. False when the new contents could not be put in place. With
    // ownerOnly the file is made readable and writable by its owner alone
    // (mode 0600, also in place of a replaced file's mode).
    static bool WriteStringToFile(const std::string& path, const std::string& text,
                                  bool ownerOnly = false);
    // Makes the regular file at path readable and writable by its owner
    // alone, without following a link. False when there is no such file or
    // its mode cannot be changed.
    static bool RestrictToOwner(const std::string& path);
    static bool PathExists(const std::string& path);
    static bool IsDirectory(const std::string& path);
    static int64_t GetFileLength(const std::string& path);
    // Best effort: entries that cannot be removed stay, the rest goes.
    static void DeletePathRecursive(const std::string& path);
    // True when the folder exists afterwards; a folder it makes is synced into
    // its parent. A symbolic link is no folder, even one to a folder. Stops at
    // a path whose parent cannot be split off (a single name, or "/x").
    static bool CreateDirectoryRecursive(const std::string& path);
    // Copies the contents (not the permissions) of a regular file, opened as
    // OpenRegularFile does, into a temporary file beside the target and
    // renames it over the target, so the target is the old file or the new
    // one, never a torn one. A link at the target is replaced, not followed.
    static bool CopyFileTo(const std::string& source, const std::string& target);
    // CopyFileTo that also sets md5 to the digest of the contents, from the
    // same read: a helper thread reads and writes while this one hashes.
    // Source and target being one file, it only hashes.
    static bool CopyFileWithMd5(const std::string& source, const std::string& target,
                                std::string& md5);
    // Full paths of the files (not folders) in folder matching a "*.*" or
    // "*.ext" style pattern, in the order the file system returns them.
    // Temporary files of the writers above are never listed.
    static std::vector<std::string> ListFiles(const std::string& folder,
                                              const std::string& pattern);
    // The name of a temporary file that WriteStringToFile or a copy writes
    // before its rename: ".tmp-PID-N".
    static bool IsTempFileName(const std::string& name);
    // Removes the temporary files in folder (not below it) whose writing
    // process is gone; those of a running process stay.
    static void RemoveStaleTempFiles(const std::string& folder);
    // Flushes the folder's entries (a rename into it, a new file or folder) to
    // the disk. A file system that cannot sync folders counts as synced.
    static bool SyncFolder(const std::string& folder);

    // Paths. A '/' at position 0 does not split: the parent and the file name
    // of "/b" are both "/b".
    static std::string JoinPath(const std::string& a, const std::string& b);
    static std::string GetParentPath(const std::string& path);
    static std::string GetFileName(const std::string& path);
    static std::string GetFileTitle(const std::string& path);
    static bool GetModuleFolder(std::string& out);

    static std::string FormatSizeKB(int64_t bytes);

    // Where the system's drives are read from; tests point them at fixtures.
    struct DriveRoots
    {
        std::string mountInfo = "/proc/self/mountinfo";
        std::string sysBlock = "/sys/class/block";
        std::string labels = "/dev/disk/by-label";
    };
    // Process-wide, for GetRemovableDrives() and IsRemovableDriveMounted; set
    // before any thread reads drives. SetDriveRoots({}) restores the system's.
    static void SetDriveRoots(const DriveRoots& roots);

    // Mounted removable or USB drives: mount point -> volume label, ordered by
    // mount point. A drive whose root holds no entry is left out. The files
    // read (mountinfo, /sys/class/block, /dev/disk/by-label) are injectable
    // for tests.
    static std::map<std::string, std::string> GetRemovableDrives();
    static std::map<std::string, std::string> GetRemovableDrives(const std::string& mountInfoPath,
                                                                 const std::string& sysBlockRoot,
                                                                 const std::string& labelRoot);
    // True while `path` is the mount point of a removable or USB drive, read
    // from the same roots as GetRemovableDrives(); a pulled drive leaves at
    // most an empty folder that is no mount point.
    static bool IsRemovableDriveMounted(const std::string& path);

    // Text conversion; both stop at the first NUL. Invalid UTF-8 becomes U+FFFD.
    static std::u16string Utf8ToWide(const std::string& text);
    static std::string WideToUtf8(const std::u16string& text);

    // MD5 as 32 lower-case hex digits. A file that cannot be opened hashes as
    // empty input.
    static std::string Md5OfFile(const std::string& path);
    static std::string Md5OfBytes(const void* data, int32_t length);

    // JSON helpers on JsonCpp; missing or wrongly typed members give the default.
    static bool ParseJson(const std::string& text, Json::Value& value);
    static std::string ToJsonText(const Json::Value& value);
    // At least as many as the values a parse of the text would build, read
    // without building them: what the tree of an outside reply would cost is
    // known before it is built. Also bounds texts that are not JSON.
    static size_t JsonValuesAtMost(std::string_view text);
    // The inside of a JSON string literal for `text`: quotes, backslashes and
    // control characters escaped, other UTF-8 kept as it is.
    static std::string JsonStringContents(const std::string& text);
    static std::string GetJsonString(const Json::Value& value, const std::string& key,
                                     const std::string& defaultValue);
    static std::string GetJsonStringFromText(const std::string& text, const std::string& key,
                                             const std::string& defaultValue);
    static int32_t GetJsonInt(const Json::Value& value, const std::string& key,
                              int32_t defaultValue);
    static int32_t GetJsonIntFromText(const std::string& text, const std::string& key);
    static Json::Value GetJsonPath(const Json::Value& value, const std::vector<std::string>& keys);
};
