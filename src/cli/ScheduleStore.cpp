// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/ScheduleStore.h"

#include "cli/AddressRange.h"
#include "cli/CliTargets.h"
#include "core/app/UserFolders.h"
#include "core/device/GroupStore.h"
#include "core/programs/ProgramInterface.h"
#include "core/util/GlobalUtils.h"
#include "core/util/StoreLock.h"

#include <json/reader.h>
#include <json/writer.h>

#include <mutex>

namespace {

// One MiB, checked by length before the file is read.
constexpr int64_t kMaxFileBytes = 1 << 20;

bool ReadText(const std::string& path, std::string& text, bool& missing, std::string& error)
{
    missing = false;
    if (CGlobalUtils::GetFileLength(path) > kMaxFileBytes) {
        error = path + " is larger than 1 MiB";
        return false;
    }
    std::error_code why;
    if (CGlobalUtils::ReadFileToString(path, text, why)) {
        return true;
    }
    // A missing file is no error here: true with missing set and text untouched; Check refuses it,
    // while Load and Change treat it as empty.
    if (why == std::errc::no_such_file_or_directory) {
        missing = true;
        return true;
    }
    error = "Cannot read " + path + ": " + why.message();
    return false;
}

std::string Resolve(const std::string& path)
{
    return path.empty() ? ScheduleStore::DefaultPath() : path;
}

} // namespace

namespace ScheduleStore {

std::string DefaultPath()
{
    return CGlobalUtils::JoinPath(CUserFolders::ConfigFolder(), "schedules.json");
}

ScheduleChecks Checks()
{
    ScheduleChecks checks;
    // A program counts only when the lookup succeeds and the program found has exactly the name
    // asked for.
    checks.programKnown = [](const std::string& name) {
        ProgramInfo program;
        return CProgramInterface::FindProgram(name, program).Ok() && program.name == name;
    };
    checks.groupKnown = [](const std::string& name) {
        // The group store is loaded again on each check, so groups changed since the last call are
        // seen.
        return CCliTargets::FindGroup(CGroupStore::LoadGroups(), name) != nullptr;
    };
    // An empty error means the range expands; the addresses themselves are thrown away.
    checks.rangeError = [](const std::string& range) {
        std::vector<std::string> addresses;
        std::string error;
        AddressRange::Expand({range}, addresses, error);
        return error;
    };
    return checks;
}

bool Check(const std::string& path, ScheduleFile& file, std::vector<ScheduleProblem>& problems,
           std::string& error)
{
    std::string text;
    bool missing = false;
    if (!ReadText(Resolve(path), text, missing, error)) {
        return false;
    }
    if (missing) {
        error = "There is no file " + Resolve(path);
        return false;
    }
    ScheduleReadResult result = ReadScheduleText(text, Checks());
    // Problems are handed back even when the file passes, so warnings reach the caller; file is
    // changed only when the read produced one.
    problems = std::move(result.problems);
    if (result.file) {
        file = std::move(*result.file);
    }
    return result.file.has_value();
}

bool Load(const std::string& path, ScheduleFile& file, std::string& error)
{
    std::string text;
    bool missing = false;
    if (!ReadText(Resolve(path), text, missing, error)) {
        return false;
    }
    if (missing) {
        file = ScheduleFile{};
        return true;
    }
    ScheduleReadResult result = ReadScheduleText(text, Checks());
    if (!result.file) {
        // A read that produced no file is taken to report at least one problem; only the first is
        // shown, with its place.
        const ScheduleProblem& first = result.problems.front();
        error = Resolve(path) + ":" + first.Place() + ": " + first.message +
                " (schedule check lists every problem)";
        return false;
    }
    file = std::move(*result.file);
    return true;
}

bool Change(const std::string& path, const std::function<bool(Json::Value&)>& edit,
            std::vector<ScheduleProblem>& problems, std::string& error)
{
    // The function's mutex and the lock file beside the schedule file both go to CStoreLock, and
    // the read, edit and write below all happen while it is held.
    static std::mutex mutex;
    const std::string file = Resolve(path);
    CStoreLock lock(mutex, file + ".lock", CStoreLock::Mode::Write, "the schedule file");
    if (!lock.Error().empty()) {
        error = lock.Error();
        return false;
    }
    std::string text;
    bool missing = false;
    if (!ReadText(file, text, missing, error)) {
        return false;
    }
    // These defaults are what edit gets for a missing file: version 1 and an empty schedules
    // array.
    Json::Value root(Json::objectValue);
    root["version"] = 1;
    root["schedules"] = Json::Value(Json::arrayValue);
    // A file that is not JSON, not an object or has no schedules array is refused and left as it
    // is, rather than overwritten by the defaults.
    if (!missing && (!CGlobalUtils::ParseJson(text, root) || !root.isObject() ||
                     !root["schedules"].isArray())) {
        error = file + " is damaged; schedule check " + file + " says where. Nothing was changed.";
        return false;
    }
    // edit sets error itself when it refuses; nothing has been written.
    if (!edit(root)) {
        return false;
    }
    Json::StreamWriterBuilder writer;
    // The edited JSON is written out and read back through the same checks Load uses, so only a
    // file Load would accept is written, and it is written from the checked form, not from root.
    ScheduleReadResult result = ReadScheduleText(Json::writeString(writer, root), Checks());
    problems = std::move(result.problems);
    if (!result.file) {
        error = "The schedule file would have errors, so nothing was changed.";
        return false;
    }
    if (!CGlobalUtils::WriteStringToFile(file, ScheduleFileText(*result.file))) {
        error = "Cannot write " + file;
        return false;
    }
    return true;
}

} // namespace ScheduleStore
