// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/programs/ProgramInterface.h"

#include "core/app/Log.h"
#include "core/app/UserFolders.h"
#include "core/programs/ExportWriter.h"
#include "core/programs/ProgramFiles.h"
#include "core/programs/ProgramTexts.h"
#include "core/util/GlobalUtils.h"
#include "core/util/StoreLock.h"
#include "core/util/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <unistd.h>

namespace {

constexpr const char* kIndexVersion = "2.0";
constexpr const char* kLibrary = "the program list";

// One lock for the whole library: the upload task reads it while the user
// interface may write it, and a read may move a damaged library aside.
std::mutex& LibraryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string IndexPath()
{
    return CGlobalUtils::JoinPath(CProgramInterface::GetProgramsFolder(), "defs.json");
}

std::string LockPath()
{
    return IndexPath() + ".lock";
}

// Every temporary file a killed writer can leave: in the programs folder, in
// a program's folder and in its assets folder. Links are not followed.
void RemoveStaleTempFiles()
{
    namespace fs = std::filesystem;
    const std::string folder = CProgramInterface::GetProgramsFolder();
    CGlobalUtils::RemoveStaleTempFiles(folder);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (it->symlink_status(typeEc).type() == fs::file_type::directory) {
            CGlobalUtils::RemoveStaleTempFiles(it->path().string());
            CGlobalUtils::RemoveStaleTempFiles((it->path() / "assets").string());
        }
    }
}

// The library held for one call: by this thread against the others, and by
// this process against other processes.
struct LibraryLock
{
    explicit LibraryLock(CStoreLock::Mode mode)
        : mode(mode), lock(LibraryMutex(), LockPath(), mode, kLibrary)
    {
    }

    const CStoreLock::Mode mode;
    CStoreLock lock;
};

// Checks the lock just taken. The first time this process holds a library
// folder, the temporary files of writers that were killed in it go: they are
// never part of the library, and one can be a whole copy of a video.
FileOpResult Held(const LibraryLock& held)
{
    if (!held.lock.Error().empty()) {
        return FileOpResult::Failure(held.lock.Error());
    }
    const std::string folder = CProgramInterface::GetProgramsFolder();
    if (CGlobalUtils::IsDirectory(folder) && CStoreLock::FirstVisit(folder)) {
        RemoveStaleTempFiles();
    }
    return FileOpResult::Success();
}

std::string ProgramFolder(const std::string& name)
{
    return CGlobalUtils::JoinPath(CProgramInterface::GetProgramsFolder(), name);
}

std::string AssetsFolder(const std::string& name)
{
    return CGlobalUtils::JoinPath(ProgramFolder(name), "assets");
}

// The "data" entries of an index, or an empty array.
Json::Value IndexEntries(const Json::Value& root)
{
    Json::Value data = CGlobalUtils::GetJsonPath(root, {"data"});
    return data.isArray() ? data : Json::Value(Json::arrayValue);
}

FileOpResult WriteIndex(const Json::Value& root)
{
    if (!CGlobalUtils::WriteStringToFile(IndexPath(), CGlobalUtils::ToJsonText(root))) {
        return FileOpResult::Failure("The program list could not be written.");
    }
    return FileOpResult::Success();
}

// A damaged or old index would cost the user every picture and video if the
// library were deleted to rebuild it, so the folder is moved aside instead.
FileOpResult MoveLibraryAside()
{
    const std::string folder = CProgramInterface::GetProgramsFolder();
    char stamp[32] = "";
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr) {
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    }
    const std::string base = folder + "-" + stamp;
    std::string target = base;
    for (int n = 2; CGlobalUtils::PathExists(target); ++n) {
        target = base + "-" + std::to_string(n);
    }
    std::error_code ec;
    std::filesystem::rename(folder, target, ec);
    if (!ec) {
        CGlobalUtils::SyncFolder(CGlobalUtils::GetParentPath(folder));
    }
    if (ec) {
        LOG_ERR << "Programs folder could not be moved aside: " << ec.message();
        return FileOpResult::Failure(
            "The damaged program list could not be set aside: " + ec.message() + ".");
    }
    LOG_ERR << "Programs folder moved aside to " << target;
    return FileOpResult::Success();
}

// Reads the index the one way every call does, once the library lock is held
// (and fails as taking the lock did). A damaged index (read whole, but not
// parsable) or an old one is moved aside with the library first, which then
// has no index: `root` is null when there is none, else an object. The lock
// file went with it, so a writer locks the new one before it goes on. A read
// that fails (no file handle left, no permission, an I/O error) proves nothing
// about the file, so it changes nothing and the caller stops.
FileOpResult LoadIndex(Json::Value& root, LibraryLock& held)
{
    root = Json::Value();
    if (FileOpResult locked = Held(held); !locked.Ok()) {
        return locked;
    }
    const std::string path = IndexPath();
    std::string text;
    std::error_code error;
    if (!CGlobalUtils::ReadFileToString(path, text, error)) {
        if (error == std::errc::no_such_file_or_directory) {
            return FileOpResult::Success();
        }
        return FileOpResult::Failure("The program list \"" + path +
                                     "\" could not be read: " + error.message() + ".");
    }
    Json::Value parsed;
    const bool damaged = !CGlobalUtils::ParseJson(text, parsed);
    // Also refuses a text that is no object: its version reads as the default.
    if (!damaged && CGlobalUtils::GetJsonString(parsed, "version", "1.0") >= kIndexVersion) {
        root = parsed;
        return FileOpResult::Success();
    }
    LOG_ERR << (damaged
                    ? "Program files corrupted, will be deleted so it can be rebuilt."
                    : "Program version does not compatible, will be deleted so it can be rebuilt.");
    if (FileOpResult moved = MoveLibraryAside(); !moved.Ok()) {
        return moved;
    }
    if (held.mode == CStoreLock::Mode::Write && !held.lock.Renew(kLibrary)) {
        return FileOpResult::Failure(held.lock.Error());
    }
    return FileOpResult::Success();
}

// The index keeps sizes as decimal text; a fraction is cut toward zero.
int64_t ParseSize(const std::string& text)
{
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (!std::isfinite(value) || std::abs(value) >= 9.2e18) {
        return 0;
    }
    return static_cast<int64_t>(value);
}

// The leading decimal integer of a text ("972px" -> 972), 0 when there is none.
int32_t LeadingInt(const std::string& text)
{
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

Json::Value Element(const Json::Value& array, Json::ArrayIndex index)
{
    return (array.isArray() && index < array.size()) ? array[index] : Json::Value();
}

ProgramInfo ProgramFromEntry(const Json::Value& entry)
{
    ProgramInfo program;
    program.name = CGlobalUtils::GetJsonString(entry, "name", "");
    program.resolution = CGlobalUtils::GetJsonString(entry, "resolution", "");
    program.size = ParseSize(CGlobalUtils::GetJsonString(entry, "size", ""));
    program.width = CGlobalUtils::GetJsonInt(entry, "width", 1920);
    program.height = CGlobalUtils::GetJsonInt(entry, "height", 1080);
    const Json::Value items = CGlobalUtils::GetJsonPath(entry, {"items"});
    if (items.isArray()) {
        for (const Json::Value& element : items) {
            ProgramItem item;
            item.path = CGlobalUtils::GetJsonString(element, "path", "");
            item.md5 = CGlobalUtils::GetJsonString(element, "md5", "");
            item.type = CGlobalUtils::GetJsonInt(element, "type", 0);
            program.items.push_back(item);
        }
    }
    return program;
}

FileOpResult ListProgramsLocked(std::vector<ProgramInfo>& programs, LibraryLock& held)
{
    programs.clear();
    Json::Value root;
    FileOpResult result = LoadIndex(root, held);
    if (result.Ok()) {
        for (const Json::Value& entry : IndexEntries(root)) {
            programs.push_back(ProgramFromEntry(entry));
        }
    }
    return result;
}

// How many names of missing files an import's message lists.
constexpr size_t kMissingNamesShown = 5;

// The message for a file an import cannot read, naming the file.
std::string CannotImport(const std::string& path, const std::error_code& error)
{
    std::string reason = error.message();
    if (error == std::errc::too_many_symbolic_link_levels) {
        reason = "it is a symbolic link";
    } else if (error == std::errc::invalid_argument || error == std::errc::is_a_directory) {
        reason = "it is no regular file";
    }
    return "The file \"" + path + "\" cannot be imported: " + reason + ".";
}

FileOpResult FindProgramLocked(const std::string& name, ProgramInfo& program, LibraryLock& held)
{
    program = ProgramInfo();
    std::vector<ProgramInfo> programs;
    FileOpResult result = ListProgramsLocked(programs, held);
    for (ProgramInfo& listed : programs) {
        if (listed.name == name) {
            program = std::move(listed);
            break;
        }
    }
    return result;
}

// Whether the index has a program of exactly that name.
bool IndexHas(const Json::Value& index, const std::string& name)
{
    for (const Json::Value& entry : IndexEntries(index)) {
        if (CGlobalUtils::GetJsonString(entry, "name", "") == name) {
            return true;
        }
    }
    return false;
}

// A file name's stem and its extension from the last dot on; a leading dot
// starts no extension.
std::pair<std::string, std::string> SplitExtension(const std::string& fileName)
{
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return {fileName, ""};
    }
    return {fileName.substr(0, dot), fileName.substr(dot)};
}

// Stored name -> its file's source in one save of a program.
using StoredNames = std::map<std::string, std::string>;

// The digests the index holds for the assets of one program: stored name ->
// MD5.
std::map<std::string, std::string> IndexedDigests(const Json::Value& index, const std::string& name)
{
    std::map<std::string, std::string> digests;
    for (const Json::Value& entry : IndexEntries(index)) {
        if (CGlobalUtils::GetJsonString(entry, "name", "") != name) {
            continue;
        }
        const Json::Value items = CGlobalUtils::GetJsonPath(entry, {"items"});
        for (const Json::Value& item : items.isArray() ? items : Json::Value()) {
            digests[CGlobalUtils::GetJsonString(item, "path", "")] =
                CGlobalUtils::GetJsonString(item, "md5", "");
        }
    }
    return digests;
}

// The stored name in `assets` for `source`, called fileName: that name, or
// "_2", "_3", ... before its extension while the name is the index's for
// another file or this save's for another source. A file the index names is
// never overwritten: a new one gets a name of its own, and the old one goes
// only after the index stops naming it, so every digest in the index is that
// of the file it names, wherever the save is cut short. A file the index does
// not name is a leftover and may be replaced.
std::string FreeAssetName(const std::string& assets, const std::string& fileName,
                          const std::string& source,
                          const std::map<std::string, std::string>& digests, StoredNames& names)
{
    const auto [stem, extension] = SplitExtension(fileName);
    std::string name = fileName;
    for (int n = 2;; ++n) {
        const auto taken = names.find(name);
        if (taken != names.end()
                ? taken->second == source
                : CGlobalUtils::JoinPath(assets, name) == source || !digests.contains(name)) {
            names.emplace(name, source);
            return name;
        }
        name = stem + "_" + std::to_string(n) + extension;
    }
}

// Of the names fileName is stored under (itself, or "_2", "_3", ... before its
// extension), one that the index gives this digest and this save gives no
// other file: the program holds those contents already. Empty when none
// does. A save cut short and run again so comes to the same index.
std::string IndexedAssetName(const std::string& assets,
                             const std::map<std::string, std::string>& digests,
                             const std::string& fileName, const std::string& md5,
                             const std::string& source, const StoredNames& names)
{
    if (md5.empty()) {
        return {};
    }
    const auto [stem, extension] = SplitExtension(fileName);
    for (const auto& [name, digest] : digests) {
        if (digest != md5) {
            continue;
        }
        const bool numbered =
            name.size() > stem.size() + 1 + extension.size() && name.starts_with(stem + "_") &&
            name.ends_with(extension) &&
            name.find_first_not_of("0123456789", stem.size() + 1) == name.size() - extension.size();
        const auto taken = names.find(name);
        if ((name == fileName || numbered) && (taken == names.end() || taken->second == source) &&
            CGlobalUtils::PathExists(CGlobalUtils::JoinPath(assets, name))) {
            return name;
        }
    }
    return {};
}

// SaveProgram on an index already read by LoadIndex, under the library lock.
FileOpResult SaveProgramLocked(const ProgramInfo& program, const Json::Value& index)
{
    const std::string folder = ProgramFolder(program.name);
    const std::string assets = AssetsFolder(program.name);

    if (!CGlobalUtils::CreateDirectoryRecursive(assets)) {
        return FileOpResult::Failure("The folder \"" + assets + "\" could not be created.");
    }
    int64_t total = 0;
    StoredNames names;
    const std::map<std::string, std::string> digests = IndexedDigests(index, program.name);
    Json::Value items(Json::arrayValue);
    for (const ProgramItem& item : program.items) {
        total += CGlobalUtils::GetFileLength(item.path);
        const std::string original = CGlobalUtils::GetFileName(item.path);
        std::string fileName;
        if (CGlobalUtils::GetParentPath(item.path) != assets) {
            fileName = IndexedAssetName(assets, digests, original, item.md5, item.path, names);
        }
        if (!fileName.empty()) {
            names.emplace(fileName, item.path);
        } else {
            fileName = FreeAssetName(assets, original, item.path, digests, names);
            if (!CGlobalUtils::CopyFileTo(item.path, CGlobalUtils::JoinPath(assets, fileName))) {
                return FileOpResult::Failure("The file \"" + item.path +
                                             "\" could not be copied into the program.");
            }
        }
        Json::Value entry(Json::objectValue);
        entry["path"] = fileName;
        entry["md5"] = item.md5;
        entry["type"] = item.type;
        items.append(entry);
    }

    const std::string text =
        CProgramTexts::BuildProgramJson(program.name, program.width, program.height, program.items);
    if (!CGlobalUtils::WriteStringToFile(CGlobalUtils::JoinPath(folder, program.name + ".vsn"),
                                         text)) {
        return FileOpResult::Failure("The program \"" + program.name + "\" could not be written.");
    }

    Json::Value entry(Json::objectValue);
    entry["name"] = program.name;
    entry["resolution"] = std::to_string(program.width) + " x " + std::to_string(program.height);
    entry["size"] = std::to_string(total);
    entry["width"] = program.width;
    entry["height"] = program.height;
    if (!items.empty()) {
        entry["items"] = items;
    }
    Json::Value data(Json::arrayValue);
    bool replaced = false;
    for (const Json::Value& oldEntry : IndexEntries(index)) {
        if (CGlobalUtils::GetJsonString(oldEntry, "name", "") == program.name) {
            data.append(entry);
            replaced = true;
        } else {
            data.append(oldEntry);
        }
    }
    if (!replaced) {
        data.append(entry);
    }
    Json::Value root(Json::objectValue);
    root["version"] = kIndexVersion;
    root["data"] = data;
    if (FileOpResult written = WriteIndex(root); !written.Ok()) {
        return written;
    }
    // Only once the new index is in place: assets the playlist no longer uses
    // go, replaced ones among them. The copies just made stay even when the
    // items named files outside the program.
    for (const std::string& file : CGlobalUtils::ListFiles(assets, "*.*")) {
        if (!names.contains(CGlobalUtils::GetFileName(file))) {
            CGlobalUtils::DeletePathRecursive(file);
        }
    }
    return FileOpResult::Success();
}

} // namespace

std::string CProgramInterface::GetProgramsFolder()
{
    return CUserFolders::ProgramsFolder();
}

std::string CProgramInterface::CheckProgramName(const std::string& name)
{
    if (name.empty()) {
        return "Program Name cannot be empty.";
    }
    if (name.size() > kMaxNameBytes) {
        return "Program Name cannot be longer than " + std::to_string(kMaxNameBytes) + " bytes.";
    }
    // The name is a folder beside the index and its lock file: it may be
    // neither of them, nor a hidden or special entry, nor reach into another
    // folder.
    std::string lower = name;
    for (char& c : lower) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // Invisible format characters count as control characters: a name
    // holding U+202E reads backwards from where it is shown.
    bool control = false;
    for (size_t i = 0; i < name.size() && !control;) {
        const auto c = static_cast<unsigned char>(name[i]);
        uint32_t codePoint = c;
        const size_t length = c < 0x80 ? 1 : Utf8Length(name, i, codePoint);
        control = c < 0x20 || c == 0x7f || (length > 0 && IsInvisibleFormat(codePoint));
        i += std::max<size_t>(length, 1);
    }
    if (lower == "defs.json" || lower == "defs.json.lock" || name.front() == '.' || control ||
        name.find_first_of("/\\") != std::string::npos) {
        return "Program Name cannot be \"defs.json\", \"defs.json.lock\", \".\" or \"..\", "
               "start with \".\", or contain \"/\", \"\\\" or control characters.";
    }
    return {};
}

bool CProgramInterface::IsAssetName(const std::string& path)
{
    return !path.empty() && path.find('/') == std::string::npos && path != "." && path != "..";
}

std::string CProgramInterface::NoAssetName(const std::string& program, const std::string& path)
{
    return "The program \"" + program + "\" names \"" + path +
           "\", which is no file of its assets folder.";
}

bool CProgramInterface::IsSystemProgramName(const std::string& name)
{
    return name.starts_with("$SYS$");
}

FileOpResult CProgramInterface::ListPrograms(std::vector<ProgramInfo>& programs)
{
    LibraryLock held(CStoreLock::Mode::Read);
    return ListProgramsLocked(programs, held);
}

FileOpResult CProgramInterface::FindProgram(const std::string& name, ProgramInfo& program)
{
    LibraryLock held(CStoreLock::Mode::Read);
    return FindProgramLocked(name, program, held);
}

FileOpResult CProgramInterface::SaveProgram(const ProgramInfo& program)
{
    if (std::string error = CheckProgramName(program.name); !error.empty()) {
        return FileOpResult::Failure(error);
    }
    LibraryLock held(CStoreLock::Mode::Write);
    Json::Value index;
    if (FileOpResult read = LoadIndex(index, held); !read.Ok()) {
        return read;
    }
    return SaveProgramLocked(program, index);
}

FileOpResult CProgramInterface::SaveEditedProgram(const std::string& name, int32_t width,
                                                  int32_t height,
                                                  const std::vector<ProgramItem>& entries,
                                                  const std::string& openedName,
                                                  const FileProgress& progress)
{
    if (std::string error = CheckProgramName(name); !error.empty()) {
        return FileOpResult::Failure(error);
    }
    // The index is read before anything is copied: a damaged library is moved
    // aside first, so the copies land in the new one.
    LibraryLock held(CStoreLock::Mode::Write);
    Json::Value index;
    if (FileOpResult read = LoadIndex(index, held); !read.Ok()) {
        return read;
    }
    // Saving under another name must never replace the program of that name.
    if (name != openedName && IndexHas(index, name)) {
        return FileOpResult::Failure(
            openedName.empty() ? "Program Name is already taken, Please use a different name."
                               : "The program with the same already exists.");
    }
    // A save that stops part-way takes its copies away again; a program
    // folder it made goes whole.
    const bool existed = CGlobalUtils::PathExists(ProgramFolder(name));
    std::vector<std::string> copies;
    const auto fail = [&](const std::string& message) {
        if (!existed) {
            CGlobalUtils::DeletePathRecursive(ProgramFolder(name));
        }
        for (const std::string& copy : copies) {
            CGlobalUtils::DeletePathRecursive(copy);
        }
        return FileOpResult::Failure(message);
    };
    const std::string assets = AssetsFolder(name);
    if (!CGlobalUtils::CreateDirectoryRecursive(assets)) {
        return fail("The folder \"" + assets + "\" could not be created.");
    }

    ProgramInfo program;
    program.name = name;
    program.width = width;
    program.height = height;
    // A bare file name is an asset the program already holds, never a file of
    // whatever the current folder happens to be.
    const auto sourceOf = [&assets](const std::string& path) {
        return path.find('/') == std::string::npos ? CGlobalUtils::JoinPath(assets, path) : path;
    };
    // Assets kept as they are come first, so a new file of the same name
    // cannot take the name of one another row still uses.
    StoredNames names;
    for (const ProgramItem& entry : entries) {
        if (!entry.path.empty() && entry.path.find('/') == std::string::npos) {
            names.emplace(entry.path, sourceOf(entry.path));
        }
    }
    const std::map<std::string, std::string> digests = IndexedDigests(index, name);
    for (size_t done = 0; done < entries.size(); ++done) {
        const ProgramItem& entry = entries[done];
        if (progress && !progress(done, entries.size())) {
            return fail("The save was cancelled; the program \"" + name + "\" was not changed.");
        }
        if (entry.path.empty()) {
            continue;
        }
        const std::string source = sourceOf(entry.path);
        std::string fileName = CGlobalUtils::GetFileName(source);
        for (char& c : fileName) {
            if (c == ' ') {
                c = '_';
            }
        }
        std::string stored = FreeAssetName(assets, fileName, source, digests, names);
        ProgramItem item;
        if (!CGlobalUtils::CopyFileWithMd5(source, CGlobalUtils::JoinPath(assets, stored),
                                           item.md5)) {
            return fail("The file \"" + source + "\" could not be copied into the program.");
        }
        // A new file with contents the program holds already keeps their
        // stored name; the copy goes.
        if (CGlobalUtils::JoinPath(assets, stored) != source) {
            copies.push_back(CGlobalUtils::JoinPath(assets, stored));
            names.erase(stored);
            const std::string indexed =
                IndexedAssetName(assets, digests, fileName, item.md5, source, names);
            if (!indexed.empty() && indexed != stored) {
                CGlobalUtils::DeletePathRecursive(CGlobalUtils::JoinPath(assets, stored));
                stored = indexed;
            }
            names.emplace(stored, source);
        }
        const bool picture = entry.type == PROGRAM_ITEM_PICTURE;
        item.type = picture ? PROGRAM_ITEM_PICTURE : PROGRAM_ITEM_VIDEO;
        // A video plays for its own length.
        item.duration = picture ? (entry.duration > 0 ? entry.duration : kPictureDuration) : 0;
        item.path = CGlobalUtils::JoinPath(assets, stored);
        program.items.push_back(item);
    }
    return SaveProgramLocked(program, index);
}

FileOpResult CProgramInterface::ImportProgram(const std::string& programFile,
                                              const std::vector<std::string>& assetFiles,
                                              const FileProgress& progress)
{
    const std::string fileName = CGlobalUtils::GetFileName(programFile);
    const std::string name = fileName.size() > 4 ? fileName.substr(0, fileName.size() - 4) : "";
    if (std::string error = CheckProgramName(name); !error.empty()) {
        return FileOpResult::Failure(error);
    }
    LibraryLock held(CStoreLock::Mode::Write);
    Json::Value root;
    if (FileOpResult read = LoadIndex(root, held); !read.Ok()) {
        return read;
    }
    // Checked again under the lock: another process may have taken the name.
    if (IndexHas(root, name)) {
        return FileOpResult::Failure("The program with the same already exists.");
    }
    if (root.isNull()) {
        root = Json::Value(Json::objectValue);
        root["version"] = kIndexVersion;
    }
    if (!root["data"].isArray()) {
        root["data"] = Json::Value(Json::arrayValue);
    }

    std::string text;
    std::error_code readError;
    if (!CGlobalUtils::ReadFileToString(programFile, text, readError)) {
        return FileOpResult::Failure(CannotImport(programFile, readError));
    }
    Json::Value programText;
    if (!CGlobalUtils::ParseJson(text, programText)) {
        WriteIndex(root);
        return FileOpResult::Failure("The selected file is not a program file.");
    }
    const Json::Value pages =
        CGlobalUtils::GetJsonPath(programText, {"Programs", "Program", "Pages"});
    const Json::Value region =
        Element(CGlobalUtils::GetJsonPath(Element(pages, 0), {"Regions"}), 0);
    const Json::Value items = CGlobalUtils::GetJsonPath(region, {"Items"});

    // Nothing is left behind by an import that fails part-way: a folder that
    // was not there before goes again.
    const std::string folder = ProgramFolder(name);
    const bool existed = CGlobalUtils::PathExists(folder);
    const auto fail = [&](const std::string& message) {
        if (!existed) {
            CGlobalUtils::DeletePathRecursive(folder);
        }
        return FileOpResult::Failure(message);
    };
    const std::string assets = AssetsFolder(name);
    if (!CGlobalUtils::CreateDirectoryRecursive(assets)) {
        return fail("The folder \"" + assets + "\" could not be created.");
    }
    if (!CGlobalUtils::CopyFileTo(programFile, CGlobalUtils::JoinPath(folder, fileName))) {
        return fail("The file \"" + programFile + "\" could not be copied into the library.");
    }
    // Digest -> the copy of the asset that holds it.
    std::map<std::string, std::string> copyByDigest;
    std::set<std::string> copies;
    for (size_t done = 0; done < assetFiles.size(); ++done) {
        const std::string& asset = assetFiles[done];
        if (progress && !progress(done, assetFiles.size())) {
            return fail("The import was cancelled; nothing was imported.");
        }
        std::error_code error;
        if (const int fd = CGlobalUtils::OpenRegularFile(asset, error); fd >= 0) {
            ::close(fd);
        } else {
            return fail(CannotImport(asset, error));
        }
        const std::string target = CGlobalUtils::JoinPath(assets, CGlobalUtils::GetFileName(asset));
        std::string md5;
        if (!CGlobalUtils::CopyFileWithMd5(asset, target, md5)) {
            return fail("The file \"" + asset + "\" could not be copied into the library.");
        }
        copies.insert(target);
        copyByDigest[md5] = target;
    }

    // A program plays only with every file it names: one that did not come
    // along stops the import.
    std::vector<std::string> missing;
    std::set<std::string> named;
    if (items.isArray()) {
        for (const Json::Value& item : items) {
            const Json::Value source = CGlobalUtils::GetJsonPath(item, {"FileSource"});
            const std::string md5 = CGlobalUtils::GetJsonString(source, "MD5", "");
            if (md5.empty() || !named.insert(md5).second) {
                continue;
            }
            if (copyByDigest.count(md5) == 0) {
                // The program text names the file with backslashes.
                const std::string path = CGlobalUtils::GetJsonString(source, "FilePath", "");
                const size_t slash = path.find_last_of("/\\");
                missing.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
                if (missing.back().empty()) {
                    missing.back() = md5;
                }
            }
        }
    }
    if (!missing.empty()) {
        std::string names;
        for (size_t i = 0; i < missing.size() && i < kMissingNamesShown; ++i) {
            names += (i == 0 ? "" : ", ") + missing[i];
        }
        if (missing.size() > kMissingNamesShown) {
            names += ", ...";
        }
        return fail("The program \"" + name + "\" cannot be imported: " +
                    std::to_string(missing.size()) + " of its " + std::to_string(named.size()) +
                    " files " + (missing.size() == 1 ? "is" : "are") + " missing (" + names + ").");
    }

    // Only the assets that the items name stay; the size counts them.
    int64_t total = 0;
    std::set<std::string> kept;
    for (const auto& [md5, copy] : copyByDigest) {
        if (named.count(md5) != 0) {
            kept.insert(copy);
        }
    }
    for (const std::string& copy : copies) {
        if (kept.count(copy) == 0) {
            CGlobalUtils::DeletePathRecursive(copy);
        } else {
            total += CGlobalUtils::GetFileLength(copy);
        }
    }

    const Json::Value rect = CGlobalUtils::GetJsonPath(region, {"Rect"});
    const std::string width = CGlobalUtils::GetJsonString(rect, "Width", "0");
    const std::string height = CGlobalUtils::GetJsonString(rect, "Height", "0");
    Json::Value entry(Json::objectValue);
    entry["name"] = name;
    entry["resolution"] = width + " x " + height;
    entry["size"] = std::to_string(total);
    entry["width"] = LeadingInt(width);
    entry["height"] = LeadingInt(height);
    if (items.isArray()) {
        for (const Json::Value& item : items) {
            const std::string md5 = CGlobalUtils::GetJsonString(
                CGlobalUtils::GetJsonPath(item, {"FileSource"}), "MD5", "");
            const std::string type = CGlobalUtils::GetJsonString(item, "Type", "");
            const auto asset = copyByDigest.find(md5);
            if (asset == copyByDigest.end() || type.empty()) {
                continue;
            }
            Json::Value stored(Json::objectValue);
            stored["path"] = CGlobalUtils::GetFileName(asset->second);
            stored["md5"] = md5;
            stored["type"] = LeadingInt(type);
            entry["items"].append(stored);
        }
    }
    root["data"].append(entry);
    if (FileOpResult written = WriteIndex(root); !written.Ok()) {
        return fail(written.error);
    }
    return FileOpResult::Success();
}

FileOpResult CProgramInterface::ImportProgramFile(const std::string& programFile,
                                                  const FileProgress& progress)
{
    std::string text;
    Json::Value root;
    std::error_code error;
    if (!CGlobalUtils::ReadFileToString(programFile, text, error)) {
        return FileOpResult::Failure(CannotImport(programFile, error));
    }
    if (!CGlobalUtils::ParseJson(text, root)) {
        return FileOpResult::Failure("The selected file is not a program file.");
    }
    const Json::Value pages = CGlobalUtils::GetJsonPath(root, {"Programs", "Program", "Pages"});
    if (!pages.isArray() || pages.empty()) {
        return FileOpResult::Failure("The selected program file is empty or in invalid format.");
    }
    if (CGlobalUtils::GetJsonString(pages[0], "Name", "").empty()) {
        return FileOpResult::Failure("The selected program file is in invalid format.");
    }
    const std::string fileName = CGlobalUtils::GetFileName(programFile);
    const std::string name = fileName.size() > 4 ? fileName.substr(0, fileName.size() - 4) : "";
    if (CGlobalUtils::PathExists(CGlobalUtils::JoinPath(GetProgramsFolder(), name))) {
        return FileOpResult::Failure("The program with the same already exists.");
    }
    // The assets come from that folder itself, never through a link to
    // another one.
    const std::string assets =
        CGlobalUtils::JoinPath(CGlobalUtils::GetParentPath(programFile), "assets");
    if (std::error_code ec;
        std::filesystem::symlink_status(assets, ec).type() == std::filesystem::file_type::symlink) {
        return FileOpResult::Failure("The folder \"" + assets +
                                     "\" is a link to another place; nothing is imported.");
    }
    return ImportProgram(programFile, CGlobalUtils::ListFiles(assets, "*.*"), progress);
}

FileOpResult CProgramInterface::ExportProgram(const std::string& name, const std::string& folder,
                                              const FileProgress& progress)
{
    // Held while copying, so that no save replaces the assets meanwhile.
    LibraryLock held(CStoreLock::Mode::Read);
    ProgramInfo program;
    if (FileOpResult read = FindProgramLocked(name, program, held); !read.Ok()) {
        return read;
    }
    if (program.name.empty()) {
        return FileOpResult::Failure("There is no program \"" + name + "\" in the library.");
    }
    CExportWriter writer(folder);
    writer.SetProgress(progress);
    writer.AddFolder(name);
    writer.AddFolder(CGlobalUtils::JoinPath(name, "assets"));
    // The program text: NAME.vsn, or an imported file under its own name,
    // whose extension may be in capitals.
    for (const std::string& file : CGlobalUtils::ListFiles(ProgramFolder(name), "*.vsn")) {
        const std::string fileName = CGlobalUtils::GetFileName(file);
        if (fileName.size() == name.size() + 4 && fileName.starts_with(name)) {
            writer.AddCopy(file, CGlobalUtils::JoinPath(name, fileName));
        }
    }
    std::set<std::string> files;
    for (const ProgramItem& item : program.items) {
        if (!IsAssetName(item.path)) {
            return FileOpResult::Failure(NoAssetName(name, item.path));
        }
        if (files.insert(item.path).second) {
            writer.AddCopy(CGlobalUtils::JoinPath(AssetsFolder(name), item.path),
                           CGlobalUtils::JoinPath(name, "assets/" + item.path));
        }
    }
    return writer.Write();
}

FileOpResult CProgramInterface::DeleteProgram(const std::string& name)
{
    if (std::string error = CheckProgramName(name); !error.empty()) {
        return FileOpResult::Failure(error);
    }
    LibraryLock held(CStoreLock::Mode::Write);
    Json::Value old;
    if (FileOpResult read = LoadIndex(old, held); !read.Ok()) {
        return read;
    }
    // Only a program of the index is deleted: a name from anywhere else (a
    // display's program list) must not reach a file of the library. Deleting
    // what is not there is done already.
    Json::Value data(Json::arrayValue);
    bool indexed = false;
    for (const Json::Value& entry : IndexEntries(old)) {
        if (CGlobalUtils::GetJsonString(entry, "name", "") == name) {
            indexed = true;
        } else {
            data.append(entry);
        }
    }
    if (!indexed) {
        return FileOpResult::Success();
    }
    Json::Value root(Json::objectValue);
    root["version"] = kIndexVersion;
    root["data"] = data;
    if (FileOpResult written = WriteIndex(root); !written.Ok()) {
        return written;
    }
    // The folder goes after the index no longer names it.
    const std::string folder = ProgramFolder(name);
    CGlobalUtils::DeletePathRecursive(folder);
    if (CGlobalUtils::PathExists(folder)) {
        return FileOpResult::Failure("The program \"" + name +
                                     "\" left the list, but its folder could not be deleted.");
    }
    return FileOpResult::Success();
}
