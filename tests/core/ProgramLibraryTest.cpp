// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/app/Log.h"
#include "core/programs/ProgramInterface.h"
#include "core/util/GlobalUtils.h"
#include "tests/core/ProgramLibraryFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using ProgramLibraryTest = ProgramLibraryFixture;

// Returns the base names of the files in a folder as a set, so assets can be compared without
// caring about listing order or full paths.
std::set<std::string> FileNames(const std::string& folder)
{
    std::set<std::string> names;
    for (const std::string& path : CGlobalUtils::ListFiles(folder, "*.*")) {
        names.insert(CGlobalUtils::GetFileName(path));
    }
    return names;
}

// The asset files of the fixture program "Autumn Offer".
std::vector<std::string> ImportAssets()
{
    // Both paths are absolute source files under the test data folder. They are passed to
    // ImportProgram as the assets that go with the "Autumn Offer" program text.
    const std::string folder = std::string(LUMADESK_TEST_DATA_DIR) + "/programs/import/assets/";
    return {folder + "leaves.png", folder + "walk.mp4"};
}

// Keeps the order in which the library listed the programs, so tests can check index order as well
// as membership.
std::vector<std::string> Names(const std::vector<ProgramInfo>& programs)
{
    std::vector<std::string> names;
    for (const ProgramInfo& program : programs) {
        names.push_back(program.name);
    }
    return names;
}

TEST_F(ProgramLibraryTest, SavedProgramWritesExpectedIndexProgramTextAndAssets)
{
    // Each test starts from the fixture's empty per-user folder, so this save creates both the
    // index and the program folder.
    ASSERT_TRUE(SaveSpringSale().Ok());

    const std::string index = Read(Library("defs.json"));
    const std::string text = Read(Library("Spring Sale/Spring Sale.vsn"));
    // The index and the program text are compared byte for byte with stored expected files. Any
    // change in key order, spacing or trailing newline shows up here.
    EXPECT_EQ(index, Read(Data("expected/defs.json")));
    EXPECT_EQ(text, Read(Data("expected/Spring Sale.vsn")));
    Json::Value parsed;
    // Both written files must parse as JSON. The same value is reused because only the parse
    // result matters.
    EXPECT_TRUE(CGlobalUtils::ParseJson(index, parsed));
    EXPECT_TRUE(CGlobalUtils::ParseJson(text, parsed));
    // The space in the source file "intro clip.mp4" becomes an underscore in the stored asset
    // name. The two pictures keep their names, including the upper-case extension.
    EXPECT_EQ(FileNames(Library("Spring Sale/assets")),
              (std::set<std::string>{"Sunrise.JPG", "logo.png", "intro_clip.mp4"}));
    // Only the stored name changes; the copied bytes equal the source file.
    EXPECT_EQ(Read(Library("Spring Sale/assets/intro_clip.mp4")),
              Read(Data("media/intro clip.mp4")));

    const ProgramInfo program = Find("Spring Sale");
    EXPECT_EQ(program.name, "Spring Sale");
    // The resolution is derived as "width x height" text, so 576 and 972 give "576 x 972".
    EXPECT_EQ(program.resolution, "576 x 972");
    EXPECT_EQ(program.width, 576);
    EXPECT_EQ(program.height, 972);
    EXPECT_EQ(program.size, 80);
    ASSERT_EQ(program.items.size(), 3u);
    // An item's path is recorded as the stored asset name, relative to the program's assets
    // folder, not as the source path the editor passed in.
    EXPECT_EQ(program.items[2].path, "intro_clip.mp4");
    EXPECT_EQ(program.items[2].md5, "7319b480eef0659888e9f4e65f34b951");
    EXPECT_EQ(program.items[2].type, PROGRAM_ITEM_VIDEO);
    // Names are compared byte for byte.
    EXPECT_TRUE(Find("spring sale").name.empty());
}

// Three saves in a row, in this order: Spring Sale, Winter, then Spring Sale again under its own
// previous name.
TEST_F(ProgramLibraryTest, SavingKeepsIndexOrderAndOnlyThePlaylistsAssets)
{
    ASSERT_TRUE(SaveSpringSale().Ok());
    ASSERT_TRUE(CProgramInterface::SaveEditedProgram(
                    "Winter", 288, 972, {Row(Data("media/logo.png"), PROGRAM_ITEM_PICTURE)}, "")
                    .Ok());
    // Saved again with the video dropped: same place, the video's asset goes.
    ASSERT_TRUE(
        CProgramInterface::SaveEditedProgram("Spring Sale", 576, 972,
                                             {Row(Data("media/Sunrise.JPG"), PROGRAM_ITEM_PICTURE),
                                              Row(Data("media/logo.png"), PROGRAM_ITEM_PICTURE)},
                                             "Spring Sale")
            .Ok());
    // Re-saving under the same previous name updates Spring Sale in place. It stays first instead
    // of moving behind Winter.
    EXPECT_EQ(Names(List()), (std::vector<std::string>{"Spring Sale", "Winter"}));
    EXPECT_EQ(FileNames(Library("Spring Sale/assets")),
              (std::set<std::string>{"Sunrise.JPG", "logo.png"}));
    // After the re-save, the size covers only the two pictures still in the playlist.
    EXPECT_EQ(Find("Spring Sale").size, 28 + 21);

    // A new program may not take a stored name; nothing changes then.
    const FileOpResult taken = SaveSpringSale();
    // SaveSpringSale passes "" as the previous name, so this counts as a new program and is
    // refused because the name is already stored.
    EXPECT_EQ(taken.error, "Program Name is already taken, Please use a different name.");
    // The refused save left the two-item version from the re-save untouched.
    EXPECT_EQ(Find("Spring Sale").items.size(), 2u);

    // A program without items has no "items" member and lists without items.
    ASSERT_TRUE(CProgramInterface::SaveProgram({"Blank", 320, 960, "", 0, {}}).Ok());
    // The entry for an item-less program has its keys in alphabetical order and its size as the
    // string "0". It has no "items" member. The resolution is filled in from 320 and 960 even
    // though "" was passed.
    EXPECT_NE(Read(Library("defs.json"))
                  .find(R"({"height":960,"name":"Blank","resolution":"320 x 960","size":"0",)"
                        R"("width":320})"),
              std::string::npos);
    // An entry without "items" reads back as an empty item list, not as an error.
    EXPECT_TRUE(Find("Blank").items.empty());
}

TEST_F(ProgramLibraryTest, SavingUnderAnotherNameNeverReplacesThatProgram)
{
    ASSERT_TRUE(SaveSpringSale().Ok());
    ASSERT_TRUE(CProgramInterface::SaveEditedProgram(
                    "Winter", 288, 972, {Row(Data("media/logo.png"), PROGRAM_ITEM_PICTURE)}, "")
                    .Ok());
    // The index and Spring Sale's asset names are recorded before the refused rename, so the
    // checks below can show that nothing changed.
    const std::string index = Read(Library("defs.json"));
    const std::set<std::string> assets = FileNames(Library("Spring Sale/assets"));

    // The editor renames Winter to Spring Sale: refused, nothing changes.
    const FileOpResult renamed = CProgramInterface::SaveEditedProgram(
        "Spring Sale", 288, 972, {Row(Library("Winter/assets/logo.png"), PROGRAM_ITEM_PICTURE)},
        "Winter");
    // The previous name "Winter" differs from the new name "Spring Sale", and the new name is
    // already stored. A rename onto a stored program is refused rather than overwriting it.
    EXPECT_EQ(renamed.error, "The program with the same already exists.");
    // The refused rename wrote neither the index nor Spring Sale's assets.
    EXPECT_EQ(Read(Library("defs.json")), index);
    EXPECT_EQ(FileNames(Library("Spring Sale/assets")), assets);

    // Under a free name it is a second program; Winter stays.
    ASSERT_TRUE(CProgramInterface::SaveEditedProgram(
                    "Summer", 288, 972,
                    {Row(Library("Winter/assets/logo.png"), PROGRAM_ITEM_PICTURE)}, "Winter")
                    .Ok());
    // A rename to a free name adds Summer at the end of the index, and Winter is still listed.
    EXPECT_EQ(Names(List()), (std::vector<std::string>{"Spring Sale", "Winter", "Summer"}));
    // The row names Winter's stored asset, and it is copied into Summer's own assets folder with
    // unchanged contents.
    EXPECT_EQ(Read(Library("Summer/assets/logo.png")), Read(Data("media/logo.png")));
}

TEST_F(ProgramLibraryTest, AReplacedAssetGetsANewNameUnlessItsContentsAreStoredAlready)
{
    // Two folders each hold a file named clip.mp4 with different contents. This way the second
    // save offers the same file name with new bytes.
    TempDir v1;
    TempDir v2;
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(v1 / "clip.mp4", "first cut"));
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(v2 / "clip.mp4", "second cut"));
    // The previous name is always "Show". The first call still succeeds even though no program of
    // that name is stored yet.
    const auto save = [](const std::string& file) {
        return CProgramInterface::SaveEditedProgram("Show", 288, 972,
                                                    {Row(file, PROGRAM_ITEM_VIDEO)}, "Show");
    };
    // The first save stores "first cut" as clip.mp4.
    ASSERT_TRUE(save(v1 / "clip.mp4").Ok());
    // The second save brings new contents under the same file name, so the asset is stored as
    // clip_2.mp4. The old clip.mp4 goes because the playlist no longer uses it.
    ASSERT_TRUE(save(v2 / "clip.mp4").Ok());
    // The index never named a file whose contents changed under it.
    ProgramInfo program = Find("Show");
    ASSERT_EQ(program.items.size(), 1u);
    // The index points at the new name rather than at a clip.mp4 whose contents changed.
    EXPECT_EQ(program.items[0].path, "clip_2.mp4");
    EXPECT_EQ(FileNames(Library("Show/assets")), std::set<std::string>{"clip_2.mp4"});
    // The recorded checksum is that of the second file, so the index matches the stored bytes.
    EXPECT_EQ(program.items[0].md5, CGlobalUtils::Md5OfFile(v2 / "clip.mp4"));

    // The same contents again keep their stored name.
    ASSERT_TRUE(save(v2 / "clip.mp4").Ok());
    program = Find("Show");
    EXPECT_EQ(program.items[0].path, "clip_2.mp4");
    EXPECT_EQ(FileNames(Library("Show/assets")), std::set<std::string>{"clip_2.mp4"});
}

TEST_F(ProgramLibraryTest, SaveKeepsAssetsCopiedFromOutsideTheProgram)
{
    // The row points at a file outside the library and already carries a checksum. The checks
    // below show the file is still copied into the program's assets.
    ProgramItem item = Row(Data("media/logo.png"), PROGRAM_ITEM_PICTURE);
    item.md5 = "7e337e2729f72d4ce2d4a0ba23aa7f01";
    // SaveProgram takes a ProgramInfo built in aggregate order: name, width, height, resolution
    // text, size and items.
    ASSERT_TRUE(CProgramInterface::SaveProgram({"Outside", 288, 972, "", 0, {item}}).Ok());
    EXPECT_EQ(Read(Library("Outside/assets/logo.png")), Read(Data("media/logo.png")));
}

TEST_F(ProgramLibraryTest, EditedRowsWithStoredNamesUseTheProgramsOwnAssets)
{
    // Spring Sale first stores logo.png and intro_clip.mp4 in its assets folder.
    ASSERT_TRUE(SaveSpringSale().Ok());
    // A file of the same name in the current folder must not replace the asset.
    TempDir elsewhere;
    // A decoy logo.png with other contents sits in the folder that becomes the current directory.
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(elsewhere / "logo.png", "not the logo"));
    // The current directory is saved so it can be restored right after the call.
    const fs::path previous = fs::current_path();
    // From now on a bare relative name like "logo.png" would resolve into the decoy folder if the
    // save opened it as a path.
    fs::current_path(elsewhere.Path());
    const FileOpResult result = CProgramInterface::SaveEditedProgram(
        "Spring Sale", 576, 972,
        {Row("logo.png", PROGRAM_ITEM_PICTURE), Row("intro_clip.mp4", PROGRAM_ITEM_VIDEO)},
        "Spring Sale");
    // The directory is restored before any ASSERT. A failing assertion returns early, and it would
    // otherwise leave the process in a folder that is deleted.
    fs::current_path(previous);
    ASSERT_TRUE(result.Ok()) << result.error;

    // The stored logo still holds the real fixture bytes, not "not the logo".
    EXPECT_EQ(Read(Library("Spring Sale/assets/logo.png")), Read(Data("media/logo.png")));
    const ProgramInfo program = Find("Spring Sale");
    ASSERT_EQ(program.items.size(), 2u);
    // Both checksums are the ones recorded at the first save. The video's value equals the one
    // checked in the saved-program test.
    EXPECT_EQ(program.items[0].md5, "7e337e2729f72d4ce2d4a0ba23aa7f01");
    EXPECT_EQ(program.items[1].md5, "7319b480eef0659888e9f4e65f34b951");
    EXPECT_EQ(FileNames(Library("Spring Sale/assets")),
              (std::set<std::string>{"logo.png", "intro_clip.mp4"}));
}

TEST_F(ProgramLibraryTest, IndexValuesFallBackToDefaults)
{
    // A hand-written index with every value in the wrong type. The entries are: an object with
    // mismatched field types, an object with an empty size and an object-typed items, and a bare
    // number.
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(
        Library("defs.json"),
        R"({"version":"2.0","data":[)"
        R"({"name":"Odd","resolution":5,"size":"12.9","width":"288","height":3.5,)"
        R"("items":[{"path":"a.png","md5":7,"type":"2"},{}]},)"
        R"({"size":"","items":{}},)"
        R"(42]})"));
    // Wrong types do not make listing fail; List still expects an Ok result.
    const std::vector<ProgramInfo> programs = List();
    // The bare 42 still counts as a program, so three entries come back.
    ASSERT_EQ(programs.size(), 3u);
    EXPECT_EQ(programs[0].name, "Odd");
    // A numeric resolution becomes empty text rather than being converted.
    EXPECT_EQ(programs[0].resolution, "");
    // The size string "12.9" reads as 12. The fractional part is dropped.
    EXPECT_EQ(programs[0].size, 12);
    // The width "288" is text and the height 3.5 is fractional. Neither is taken, and both fall
    // back to 1920 and 1080.
    EXPECT_EQ(programs[0].width, 1920);
    EXPECT_EQ(programs[0].height, 1080);
    ASSERT_EQ(programs[0].items.size(), 2u);
    EXPECT_EQ(programs[0].items[0].path, "a.png");
    // A numeric md5 becomes "" and the type text "2" becomes 0. The path, being a string, is kept.
    EXPECT_EQ(programs[0].items[0].md5, "");
    EXPECT_EQ(programs[0].items[0].type, 0);
    // The empty object {} still yields an item, with an empty path.
    EXPECT_EQ(programs[0].items[1].path, "");
    // The empty size string reads as 0, and an "items" object instead of an array yields no items.
    EXPECT_EQ(programs[1].size, 0);
    EXPECT_TRUE(programs[1].items.empty());
    // The non-object entry 42 gives an empty name and the default width.
    EXPECT_EQ(programs[2].name, "");
    EXPECT_EQ(programs[2].width, 1920);
}

TEST_F(ProgramLibraryTest, ProgramsOver2GiBKeepTheirSize)
{
    // Sparse, so the test costs no disk space.
    const std::string video = Library("Long/assets/film.mp4");
    // The file is created directly inside the Long program's assets folder before the program
    // exists.
    ASSERT_TRUE(CGlobalUtils::CreateDirectoryRecursive(CGlobalUtils::GetParentPath(video)));
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(video, ""));
    // 3 << 30 is 3221225472 bytes, past the 2147483647 a signed 32-bit value can hold. The file
    // stays sparse.
    fs::resize_file(video, int64_t{3} << 30);
    // The row points at the file already in the program's own assets folder.
    ASSERT_TRUE(
        CProgramInterface::SaveProgram({"Long", 288, 972, "", 0, {Row(video, PROGRAM_ITEM_VIDEO)}})
            .Ok());
    // The index stores the size as the decimal string "3221225472", not a wrapped or negative
    // number.
    EXPECT_NE(Read(Library("defs.json")).find(R"("size":"3221225472")"), std::string::npos);
    // Reading the index back gives the full 64-bit size.
    EXPECT_EQ(Find("Long").size, int64_t{3} << 30);
}

// Sends the global log to a file in the fixture's own temporary folder, so tests can read the
// lines the library logs.
class LibraryLogTest : public ProgramLibraryFixture
{
protected:
    void SetUp() override
    {
        ProgramLibraryFixture::SetUp();
        // Runs after the base SetUp, so the library folder is already redirected when logging
        // starts.
        LogFilePath = m_logDir / "test.log";
    }
    void TearDown() override
    {
        // The log path is cleared before the base TearDown. This way nothing logged after this
        // test goes into this test's folder.
        LogFilePath.clear();
        ProgramLibraryFixture::TearDown();
    }
    TempDir m_logDir;
};

TEST_F(LibraryLogTest, DamagedOrOldIndexMovesTheLibraryAsideInsteadOfDeletingIt)
{
    // The two expected log messages: one for an index that does not parse, and one for an index
    // that parses but has the wrong version or shape.
    const char* corrupted = "Program files corrupted, will be deleted so it can be rebuilt.";
    const char* old = "Program version does not compatible, will be deleted so it can be rebuilt.";
    const struct
    {
        std::string index;
        const char* logged;
    } cases[] = {
        {"{\"data\": [", corrupted},
        {"", corrupted},
        {R"({"version":"1.0","data":[]})", old},
        {R"({"data":[]})", old},
        {R"({"version":"10","data":[]})", old},
        {"[1,2]", old},
    };
    // Each case gets its own home folder, so each damaged library is moved aside alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // The scoped folder replaces XDG_DATA_HOME for this case only. The fixture's TearDown puts
        // the original value back once the test ends.
        TempDir home;
        ::setenv("XDG_DATA_HOME", home.Path().c_str(), 1);
        // The log is deleted before each case, so the search below finds only this case's lines.
        CGlobalUtils::DeletePathRecursive(LogFilePath);
        // A real program is saved first, so the checks can show its assets survive the move.
        ASSERT_TRUE(SaveSpringSale().Ok());
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(Library("defs.json"), c.index));

        // List is called twice. The second call finds no library and must neither move anything
        // further nor create a folder.
        EXPECT_TRUE(List().empty());
        EXPECT_TRUE(List().empty());

        const std::string folder = CProgramInterface::GetProgramsFolder();
        // The programs folder itself is gone. Listing moved it rather than rebuilding it in place.
        EXPECT_FALSE(CGlobalUtils::PathExists(folder));
        std::vector<std::string> kept;
        for (const auto& entry : fs::directory_iterator(CGlobalUtils::GetParentPath(folder))) {
            kept.push_back(entry.path().string());
        }
        // Exactly one entry sits beside the programs folder, so the second List call made no
        // further copy.
        ASSERT_EQ(kept.size(), 1u);
        // The moved folder is named after the programs folder plus "-" and a suffix.
        EXPECT_TRUE(kept[0].starts_with(folder + "-"));
        // The damaged index is kept exactly as written, along with the program's assets.
        EXPECT_EQ(Read(kept[0] + "/defs.json"), c.index);
        EXPECT_EQ(Read(kept[0] + "/Spring Sale/assets/logo.png"), Read(Data("media/logo.png")));

        const std::string log = Read(LogFilePath);
        // The reason is logged at error level with the "<Err> : " prefix. On failure the whole log
        // is printed.
        EXPECT_NE(log.find(std::string("<Err> : ") + c.logged), std::string::npos) << log;
        // A second error line gives the full path the library was moved to.
        EXPECT_NE(log.find("<Err> : Programs folder moved aside to " + kept[0]), std::string::npos);
    }
}

// Every sibling of the programs folder that a damaged library was moved to.
std::vector<std::string> SetAsideFolders()
{
    // Only siblings whose path starts with the programs folder plus "-" count, so unrelated
    // entries in the parent folder are ignored.
    const std::string folder = CProgramInterface::GetProgramsFolder();
    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(CGlobalUtils::GetParentPath(folder))) {
        if (entry.path().string().starts_with(folder + "-")) {
            aside.push_back(entry.path().string());
        }
    }
    return aside;
}

TEST_F(ProgramLibraryTest, EveryWriteOnADamagedIndexSetsTheOldLibraryAsideWhole)
{
    TempDir source;
    // The program text is copied under the name Import.vsn, so its import creates a program called
    // "Import".
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(source / "Import.vsn",
                                                Read(Data("import/Autumn Offer.vsn"))));
    // Each write operation is paired with the names the fresh library should list after it runs on
    // a damaged index.
    const struct
    {
        const char* operation;
        std::function<FileOpResult()> write;
        std::vector<std::string> listed;
    } cases[] = {
        {"save",
         [] {
             return CProgramInterface::SaveProgram(
                 {"Three", 288, 972, "", 0, {Row(Data("media/logo.png"), PROGRAM_ITEM_PICTURE)}});
         },
         {"Three"}},
        {"edit",
         [] {
             return CProgramInterface::SaveEditedProgram(
                 "Three", 288, 972, {Row(Data("media/logo.png"), PROGRAM_ITEM_PICTURE)}, "");
         },
         {"Three"}},
        {"delete", [] { return CProgramInterface::DeleteProgram("One"); }, {}},
        {"import",
         [&] { return CProgramInterface::ImportProgram(source / "Import.vsn", ImportAssets()); },
         {"Import"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        TempDir home;
        ::setenv("XDG_DATA_HOME", home.Path().c_str(), 1);
        // Two programs are saved so the set-aside copy can be checked for both.
        for (const char* name : {"One", "Two"}) {
            ASSERT_TRUE(
                CProgramInterface::SaveProgram(
                    {name, 288, 972, "", 0, {Row(Data("media/logo.png"), PROGRAM_ITEM_PICTURE)}})
                    .Ok());
        }
        // Cut short, as by a full disk under another program.
        const std::string whole = Read(Library("defs.json"));
        // Half of the index is kept, which leaves JSON that cannot be parsed.
        const std::string truncated = whole.substr(0, whole.size() / 2);
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(Library("defs.json"), truncated));

        // The write must still succeed. It moves the damaged library aside and works on a fresh
        // one. That is why the delete case lists nothing: One is gone along with the old library.
        const FileOpResult result = c.write();
        ASSERT_TRUE(result.Ok()) << result.error;
        EXPECT_EQ(Names(List()), c.listed);
        const std::vector<std::string> aside = SetAsideFolders();
        // Exactly one set-aside folder exists, so each operation moved the library once.
        ASSERT_EQ(aside.size(), 1u);
        // The truncated index and both programs' assets are kept unchanged in the set-aside
        // folder.
        EXPECT_EQ(Read(aside[0] + "/defs.json"), truncated);
        for (const char* name : {"One", "Two"}) {
            EXPECT_EQ(Read(aside[0] + "/" + name + "/assets/logo.png"),
                      Read(Data("media/logo.png")))
                << name;
        }
    }
}

TEST_F(ProgramLibraryTest, AnIndexThatCannotBeReadIsReportedAndNothingChanges)
{
    ASSERT_TRUE(SaveSpringSale().Ok());
    TempDir source;
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(source / "Import.vsn",
                                                Read(Data("import/Autumn Offer.vsn"))));
    // A folder in the index's place: it exists, but reading it fails.
    const std::string index = Library("defs.json");
    // The real index is moved to the fixture's home folder, outside the programs folder, so it can
    // be put back at the end.
    const std::string moved = m_home / "defs.json";
    fs::rename(index, moved);
    // A folder now takes the index's place. It exists, but reading it as a file fails.
    fs::create_directory(index);

    std::vector<ProgramInfo> programs;
    ProgramInfo program;
    // All six calls run before any check, each against the same unreadable index.
    const FileOpResult results[] = {
        CProgramInterface::ListPrograms(programs),
        CProgramInterface::FindProgram("Spring Sale", program),
        CProgramInterface::SaveProgram({"New", 288, 972, "", 0, {}}),
        CProgramInterface::SaveEditedProgram(
            "New", 288, 972, {Row(Data("media/logo.png"), PROGRAM_ITEM_PICTURE)}, ""),
        CProgramInterface::ImportProgram(source / "Import.vsn", ImportAssets()),
        CProgramInterface::DeleteProgram("Spring Sale"),
    };
    for (const FileOpResult& result : results) {
        // Every call reports the index path and the system's reason text instead of treating the
        // index as damaged.
        EXPECT_EQ(result.error,
                  "The program list \"" + index + "\" could not be read: Is a directory.");
    }
    // The failed list and find calls left their output parameters empty.
    EXPECT_TRUE(programs.empty());
    EXPECT_TRUE(program.name.empty());
    // An unreadable index, unlike a damaged one, is never moved aside, and no write created a
    // program folder.
    EXPECT_TRUE(SetAsideFolders().empty());
    EXPECT_TRUE(fs::is_directory(index));
    EXPECT_FALSE(CGlobalUtils::PathExists(Library("New")));
    EXPECT_FALSE(CGlobalUtils::PathExists(Library("Import")));
    EXPECT_TRUE(CGlobalUtils::PathExists(Library("Spring Sale/assets/logo.png")));

    fs::remove(index);
    // With the real index back, listing shows the library untouched.
    fs::rename(moved, index);
    EXPECT_EQ(Names(List()), std::vector<std::string>{"Spring Sale"});
}

TEST_F(ProgramLibraryTest, RunningOutOfFileHandlesLeavesTheLibraryWhereItWas)
{
    ASSERT_TRUE(SaveSpringSale().Ok());
    const std::string index = Read(Library("defs.json"));
    // A child process with every file handle in use; it reports by exit code.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Both the soft and hard limits are lowered to 64. If that cannot be set, the child exits
        // with 2, which the parent's exit-code check reports.
        const rlimit limit{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            ::_exit(2);
        }
        // Duplicating stdin until dup fails uses up every free descriptor under the limit.
        while (::dup(STDIN_FILENO) >= 0) {
        }
        std::vector<ProgramInfo> programs;
        const FileOpResult listed = CProgramInterface::ListPrograms(programs);
        const FileOpResult saved = CProgramInterface::SaveProgram({"New", 288, 972, "", 0, {}});
        const FileOpResult deleted = CProgramInterface::DeleteProgram("Spring Sale");
        // The child succeeds only if listing fails with the system's "Too many open files." reason
        // and the save and delete report the identical message.
        const bool refused = listed.error.ends_with("Too many open files.") &&
                             saved.error == listed.error && deleted.error == listed.error;
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    // The parent waits for the child and requires a normal exit before reading its exit code.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's calls did not fail with the reason";

    // Failing to open files is not taken as a damaged index. Nothing was moved aside and the index
    // is unchanged.
    EXPECT_TRUE(SetAsideFolders().empty());
    EXPECT_EQ(Read(Library("defs.json")), index);
    EXPECT_EQ(Names(List()), std::vector<std::string>{"Spring Sale"});
    EXPECT_TRUE(CGlobalUtils::PathExists(Library("Spring Sale/assets/logo.png")));
}

TEST_F(LibraryLogTest, CurrentIndexWithoutDataListsNothingAndKeepsTheLibrary)
{
    // Both indexes have a version but no usable data array: one lacks "data", the other has it as
    // an object.
    for (const char* index : {R"({"version":"2.0"})", R"({"version":"3","data":{}})"}) {
        // In the second round, Spring Sale can be saved as new because the data-less index from
        // the first round holds no names.
        ASSERT_TRUE(SaveSpringSale().Ok());
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(Library("defs.json"), index));
        EXPECT_TRUE(List().empty());
        // Listing does not rewrite or move such an index.
        EXPECT_EQ(Read(Library("defs.json")), index);
        EXPECT_TRUE(CGlobalUtils::PathExists(Library("Spring Sale/assets/logo.png")));
    }
    // Neither round logged anything.
    EXPECT_EQ(Read(LogFilePath), "");
}

TEST_F(ProgramLibraryTest, DeleteRemovesFolderAndEntryOfAProgramTheIndexHolds)
{
    // No index yet: nothing to delete, and nothing is written.
    EXPECT_TRUE(CProgramInterface::DeleteProgram("Nothing").Ok());
    // Deleting from a library with no index neither fails nor creates an index file.
    EXPECT_FALSE(CGlobalUtils::PathExists(Library("defs.json")));

    // The index carries an extra "other" member, which the rewrite below does not keep.
    const std::string index =
        R"({"version":"2.0","other":1,"data":[{"name":"A"},{"name":"B"},{"name":"C"}]})";
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(Library("defs.json"), index));
    ASSERT_TRUE(CGlobalUtils::CreateDirectoryRecursive(Library("B/assets")));
    ASSERT_TRUE(CProgramInterface::DeleteProgram("B").Ok());
    EXPECT_FALSE(CGlobalUtils::PathExists(Library("B")));
    // The rewritten index holds only "data" and "version", in that key order, with a trailing
    // newline.
    EXPECT_EQ(Read(Library("defs.json")),
              "{\"data\":[{\"name\":\"A\"},{\"name\":\"C\"}],\"version\":\"2.0\"}\n");

    // A name from elsewhere (a display's program list) that the index does
    // not hold touches no file: not a folder of that name, nor the index.
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(Library("Stray/assets/kept.png"), "kept"));
    // The index is recorded before the name-only deletes below, to show they leave it alone.
    const std::string before = Read(Library("defs.json"));
    // A name the index does not hold returns Ok, even though a folder of that name exists.
    EXPECT_TRUE(CProgramInterface::DeleteProgram("Stray").Ok());
    EXPECT_TRUE(CProgramInterface::DeleteProgram("Missing").Ok());
    // Deleting the index's own file name fails with the same message the name check gives.
    EXPECT_EQ(CProgramInterface::DeleteProgram("defs.json").error,
              CProgramInterface::CheckProgramName("defs.json"));
    // The upper-case spelling is refused too.
    EXPECT_FALSE(CProgramInterface::DeleteProgram("DEFS.JSON").Ok());
    // The stray folder and the index are both untouched by all four deletes.
    EXPECT_EQ(Read(Library("Stray/assets/kept.png")), "kept");
    EXPECT_EQ(Read(Library("defs.json")), before);
    EXPECT_EQ(Names(List()), (std::vector<std::string>{"A", "C"}));
}

TEST_F(ProgramLibraryTest, ImportAddsTheProgramWithItsAssets)
{
    ASSERT_TRUE(SaveSpringSale().Ok());
    const std::string file = Data("import/Autumn Offer.vsn");
    const FileOpResult result = CProgramInterface::ImportProgram(file, ImportAssets());
    ASSERT_TRUE(result.Ok()) << result.error;

    Json::Value index;
    ASSERT_TRUE(CGlobalUtils::ParseJson(Read(Library("defs.json")), index));
    // The imported program is appended after the existing one.
    ASSERT_EQ(index["data"].size(), 2u);
    EXPECT_EQ(index["data"][0]["name"].asString(), "Spring Sale");
    // The new entry's exact text: keys in alphabetical order, the size as a string, and item paths
    // as stored asset names with their checksums.
    EXPECT_EQ(CGlobalUtils::ToJsonText(index["data"][1]),
              R"({"height":972,"items":[)"
              R"({"md5":"dc32a1605abe485bc686e95bcfd95a04","path":"leaves.png","type":2},)"
              R"({"md5":"cedbeb3686a0343dc138038d9312b1c0","path":"walk.mp4","type":3}],)"
              R"("name":"Autumn Offer","resolution":"288 x 972","size":"46","width":288})"
              "\n");
    // The program text is copied unchanged into the new program's folder.
    EXPECT_EQ(Read(Library("Autumn Offer/Autumn Offer.vsn")), Read(file));
    EXPECT_EQ(FileNames(Library("Autumn Offer/assets")),
              (std::set<std::string>{"leaves.png", "walk.mp4"}));
}

TEST_F(ProgramLibraryTest, ImportOfAFileThatIsNoProgramTextAddsNothing)
{
    TempDir source;
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(source / "Broken.vsn", "<xml/>"));
    // The import fails on text that is no program file.
    EXPECT_FALSE(CProgramInterface::ImportProgram(source / "Broken.vsn", {}).Ok());
    // The failed import still leaves an index file with an empty data array and version "2.0".
    EXPECT_EQ(Read(Library("defs.json")), "{\"data\":[],\"version\":\"2.0\"}\n");
    EXPECT_TRUE(List().empty());
}

TEST_F(ProgramLibraryTest, NamesThatAreNoFolderNameAreRefusedAndTouchNothing)
{
    // Something beside the programs folder that ".." would reach.
    const std::string sentinel = CGlobalUtils::JoinPath(
        CGlobalUtils::GetParentPath(CProgramInterface::GetProgramsFolder()), "sentinel.txt");
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(sentinel, "keep"));
    TempDir drive;
    // Whatever the reason, the message is the one for names.
    const std::string invalid = CProgramInterface::CheckProgramName(".");
    // The list covers dot names, path separators, an embedded NUL (the length 8 keeps it in the
    // string), the index and lock file names in several cases, a leading dot, and names holding
    // the characters their own labels describe.
    for (const std::string& name :
         {std::string("."), std::string(".."), std::string("a/b"), std::string("../escape"),
          std::string("nul\0name", 8), std::string("defs.json"), std::string("DEFS.JSON"),
          std::string("Defs.Json"), std::string("defs.json.LOCK"), std::string(".hidden"),
          std::string("back\\slash"), std::string("tab\tname"), std::string("line\nbreak"),
          std::string("del\x7f"), std::string("gnp\u202E.exe"), std::string("zero\u200Bwidth"),
          std::string("line\u2028separator"), std::string("\xEF\xBB\xBFmarked")}) {
        SCOPED_TRACE(name);
        // Width and height are valid, so only the name can cause the refusal.
        const ProgramInfo program{name, 288, 972, "", 0, {}};
        const FileOpResult results[] = {
            CProgramInterface::SaveProgram(program),
            CProgramInterface::SaveEditedProgram(
                name, 288, 972, {Row(Data("media/logo.png"), PROGRAM_ITEM_PICTURE)}, ""),
            CProgramInterface::DeleteProgram(name),
        };
        // Save, edit and delete all give the same name message.
        for (const FileOpResult& result : results) {
            EXPECT_EQ(result.error, invalid);
        }
    }
    // An empty name gets its own message, not the one for invalid names.
    EXPECT_EQ(CProgramInterface::SaveProgram({"", 288, 972, "", 0, {}}).error,
              "Program Name cannot be empty.");
    // Names that merely look alike are fine.
    for (const char* name : {"defs.json2", "my.defs.json", "a.b", "x..", "Sale 50%",
                             "Caf\u00e9 \u05e9\u05dc\u05d5\u05dd"}) {
        // An accepted name yields an empty message.
        EXPECT_EQ(CProgramInterface::CheckProgramName(name), "") << name;
    }
    // The program name of an import comes from the file name without ".vsn".
    TempDir source;
    // With ".vsn" removed, these names become "", ".", "..", "defs.json" and ".hidden", among
    // others, and every import is refused.
    for (const char* fileName :
         {".vsn", "..vsn", "...vsn", "vsn", "defs.json.vsn", "DEFS.JSON.vsn", ".hidden.vsn"}) {
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(source / fileName,
                                                    Read(Data("import/Autumn Offer.vsn"))));
        EXPECT_FALSE(CProgramInterface::ImportProgram(source / fileName, {}).Ok()) << fileName;
    }
    // The sentinel still holds "keep", and no refused name created an index or a folder in the
    // library.
    EXPECT_EQ(Read(sentinel), "keep");
    EXPECT_FALSE(CGlobalUtils::PathExists(Library("defs.json")));
    EXPECT_FALSE(CGlobalUtils::PathExists(Library("assets")));
    EXPECT_FALSE(CGlobalUtils::PathExists(Library("a")));
}

// A name counts as a system program only if it starts with "$SYS$" in upper case. "$SYS$" alone
// counts; a leading space, lower case or a shorter prefix does not.
TEST(ProgramNamesTest, SystemProgramsAreThoseStartingWithTheMarker)
{
    const struct
    {
        const char* name;
        bool system;
    } cases[] = {
        {"$SYS$TEST_MODE.vsn", true}, {"$SYS$", true}, {"$sys$RED", false},
        {" $SYS$RED", false},         {"$SYS", false}, {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CProgramInterface::IsSystemProgramName(c.name), c.system) << c.name;
    }
}

} // namespace

// Export a program to a folder, import it back under another name from
// there, and what an import refuses.
class ProgramFileTransferTest : public ProgramLibraryFixture
{
};

TEST_F(ProgramFileTransferTest, ExportedProgramImportsBackWithItsAssets)
{
    ASSERT_TRUE(SaveSpringSale().Ok());
    // Only what the index names is part of the program.
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(Library("Spring Sale/assets/stray.txt"), "x"));
    TempDir out;
    // The export makes a folder named after the program inside the target folder.
    ASSERT_TRUE(CProgramInterface::ExportProgram("Spring Sale", out.Path()).Ok());
    const std::string folder = out / "Spring Sale";
    EXPECT_EQ(Read(folder + "/Spring Sale.vsn"), Read(Library("Spring Sale/Spring Sale.vsn")));
    // Only the three assets the index names are exported, so stray.txt is left behind.
    EXPECT_EQ(FileNames(folder + "/assets"),
              (std::set<std::string>{"Sunrise.JPG", "logo.png", "intro_clip.mp4"}));

    // The same name is refused; renamed, it comes back whole.
    EXPECT_EQ(CProgramInterface::ImportProgramFile(folder + "/Spring Sale.vsn").error,
              "The program with the same already exists.");
    // Renaming the program file makes the import name "Copy". The exported assets folder beside it
    // stays as it was.
    ASSERT_EQ(std::rename((folder + "/Spring Sale.vsn").c_str(), (folder + "/Copy.vsn").c_str()),
              0);
    const FileOpResult imported = CProgramInterface::ImportProgramFile(folder + "/Copy.vsn");
    ASSERT_TRUE(imported.Ok()) << imported.error;
    const ProgramInfo copy = Find("Copy");
    // The copy has all three items and the same total size as the original.
    EXPECT_EQ(copy.items.size(), 3u);
    EXPECT_EQ(copy.size, Find("Spring Sale").size);

    EXPECT_FALSE(CProgramInterface::ExportProgram("Not Here", out.Path()).Ok());
    // A failed export of an unknown program leaves no folder behind.
    EXPECT_FALSE(CGlobalUtils::PathExists(out / "Not Here"));
}

TEST_F(ProgramFileTransferTest, ImportRefusesWhatIsNoProgramFile)
{
    TempDir source;
    // Each case pairs a file text with the message the import gives: text that is not JSON, an
    // empty Pages list, no Pages member, and a page with an empty name.
    const struct
    {
        const char* text;
        const char* error;
    } cases[] = {
        {"not json", "The selected file is not a program file."},
        {R"({"Programs":{"Program":{"Pages":[]}}})",
         "The selected program file is empty or in invalid format."},
        {R"({"Programs":{"Program":{}}})",
         "The selected program file is empty or in invalid format."},
        {R"({"Programs":{"Program":{"Pages":[{"Name":""}]}}})",
         "The selected program file is in invalid format."},
    };
    for (const auto& c : cases) {
        // The same file is overwritten in each round.
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(source / "Odd.vsn", c.text));
        EXPECT_EQ(CProgramInterface::ImportProgramFile(source / "Odd.vsn").error, c.error)
            << c.text;
    }
    // No case added a program.
    EXPECT_TRUE(List().empty());
}

// A copy of the fixture program "Autumn Offer" as a drive holds it: NAME.vsn
// with the assets folder beside it.
class ProgramImportFromDriveTest : public ProgramLibraryFixture
{
protected:
    void SetUp() override
    {
        ProgramLibraryFixture::SetUp();
        // The drive layout has the program file and an empty assets folder beside it. Each test
        // then puts in the assets it needs.
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_drive / "Autumn Offer.vsn",
                                                    Read(Data("import/Autumn Offer.vsn"))));
        ASSERT_TRUE(CGlobalUtils::CreateDirectoryRecursive(m_drive / "assets"));
    }

    // The import derives the program name "Autumn Offer" from this file name.
    std::string ProgramFile() const { return m_drive / "Autumn Offer.vsn"; }

    // Every file under the library, with its contents.
    // Every file of the library but its lock file, which any call may make.
    std::map<std::string, std::string> LibraryFiles() const
    {
        // Maps each file's full path to its contents, so two snapshots compare both names and
        // bytes.
        std::map<std::string, std::string> files;
        const std::string root = CProgramInterface::GetProgramsFolder();
        // A library that was never created gives an empty map rather than an error.
        if (!fs::exists(root)) {
            return files;
        }
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            // The lock file is skipped because any call may create it.
            if (entry.is_regular_file() && entry.path().filename() != "defs.json.lock") {
                files[entry.path().string()] = Read(entry.path().string());
            }
        }
        return files;
    }

    TempDir m_drive;
};

TEST_F(ProgramImportFromDriveTest, AProgramMissingFilesIsNotImportedAndTheMessageNamesThem)
{
    ASSERT_TRUE(SaveSpringSale().Ok());
    // The snapshot is taken before the failing imports, to show they change no file.
    const std::map<std::string, std::string> before = LibraryFiles();
    // Only the picture came along; the video is missing.
    fs::copy_file(Data("import/assets/leaves.png"), m_drive / "assets/leaves.png");
    // Missing files are named by checksum plus extension, taken from the program text, not by
    // their original names. One of two is reported in the singular.
    EXPECT_EQ(CProgramInterface::ImportProgramFile(ProgramFile()).error,
              "The program \"Autumn Offer\" cannot be imported: 1 of its 2 files is missing "
              "(cedbeb3686a0343dc138038d9312b1c0.mp4).");
    // No assets at all.
    fs::remove(m_drive / "assets/leaves.png");
    // With both files gone, the count and verb change to the plural, and both names are listed in
    // the program's order.
    EXPECT_EQ(CProgramInterface::ImportProgramFile(ProgramFile()).error,
              "The program \"Autumn Offer\" cannot be imported: 2 of its 2 files are missing "
              "(dc32a1605abe485bc686e95bcfd95a04.png, cedbeb3686a0343dc138038d9312b1c0.mp4).");
    // Neither failed import touched any file in the library.
    EXPECT_EQ(LibraryFiles(), before);
    EXPECT_EQ(Names(List()), std::vector<std::string>{"Spring Sale"});

    // Complete, it comes in with exactly the files it names.
    fs::copy_file(Data("import/assets/leaves.png"), m_drive / "assets/leaves.png");
    fs::copy_file(Data("import/assets/walk.mp4"), m_drive / "assets/walk.mp4");
    // An extra file the program does not name is placed beside its assets.
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_drive / "assets/notes.txt", "not named"));
    const FileOpResult imported = CProgramInterface::ImportProgramFile(ProgramFile());
    ASSERT_TRUE(imported.Ok()) << imported.error;
    // Only the two named assets are copied, so notes.txt stays out.
    EXPECT_EQ(FileNames(Library("Autumn Offer/assets")),
              (std::set<std::string>{"leaves.png", "walk.mp4"}));
    EXPECT_EQ(Find("Autumn Offer").items.size(), 2u);
}

TEST_F(ProgramImportFromDriveTest, FilesOutsideTheImportedFolderAreNeverCopied)
{
    // A private file of the user's, with the very contents the program names.
    TempDir home;
    // The linked target lives outside the drive folder, and its contents match what the program
    // names.
    const std::string secret = home / "walk.mp4";
    fs::copy_file(Data("import/assets/walk.mp4"), secret);
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    fs::copy_file(Data("import/assets/leaves.png"), m_drive / "assets/leaves.png");
    // The asset file is a symbolic link to that outside file.
    fs::create_symlink(secret, m_drive / "assets/walk.mp4");
    EXPECT_EQ(CProgramInterface::ImportProgramFile(ProgramFile()).error,
              "The file \"" + (m_drive / "assets/walk.mp4") +
                  "\" cannot be imported: it is a symbolic link.");
    // The refusal leaves the library without a single file, not even an index.
    EXPECT_TRUE(LibraryFiles().empty());

    // The whole assets folder a link to a folder elsewhere.
    fs::remove_all(m_drive / "assets");
    fs::copy_file(Data("import/assets/leaves.png"), home / "leaves.png");
    // The whole assets folder is now a directory link to the outside folder, which holds both
    // named files.
    fs::create_directory_symlink(home.Path(), m_drive / "assets");
    EXPECT_EQ(CProgramInterface::ImportProgramFile(ProgramFile()).error,
              "The folder \"" + (m_drive / "assets") +
                  "\" is a link to another place; nothing is imported.");
    EXPECT_TRUE(LibraryFiles().empty());

    // The program file itself a link.
    const std::string linked = m_drive / "Linked.vsn";
    // This time the program file itself is a link to the real one.
    fs::create_symlink(ProgramFile(), linked);
    EXPECT_EQ(CProgramInterface::ImportProgramFile(linked).error,
              "The file \"" + linked + "\" cannot be imported: it is a symbolic link.");
    EXPECT_TRUE(LibraryFiles().empty());
}

TEST_F(ProgramImportFromDriveTest, APipeAmongTheAssetsEndsTheImportAtOnce)
{
    fs::copy_file(Data("import/assets/leaves.png"), m_drive / "assets/leaves.png");
    const std::string pipe = m_drive / "assets/walk.mp4";
    // A named pipe stands where the video asset should be.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The import runs on another thread, so a read that blocks on the pipe cannot hang the test.
    std::future<FileOpResult> import = std::async(
        std::launch::async, [this] { return CProgramInterface::ImportProgramFile(ProgramFile()); });
    // The import gets ten seconds before it is taken to be waiting on the pipe.
    if (import.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Release the blocked reader so the test can end.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        ::close(writer);
        FAIL() << "the import waited on the pipe";
    }
    // The pipe is refused as no regular file, and nothing is added to the library.
    EXPECT_EQ(import.get().error,
              "The file \"" + pipe + "\" cannot be imported: it is no regular file.");
    EXPECT_TRUE(LibraryFiles().empty());
}
