// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/util/GlobalUtils.h"

#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Returns the file's contents, or an empty string when it cannot be read, since a failed read
// leaves the output unchanged.
std::string ReadAll(const std::string& path)
{
    std::string text;
    CGlobalUtils::ReadFileToString(path, text);
    return text;
}

// Sorts the copy so that listings compare equal whatever order the directory returns.
std::vector<std::string> Sorted(std::vector<std::string> items)
{
    std::sort(items.begin(), items.end());
    return items;
}

// Lists the names of the folder's direct entries, sorted. The tests use it to show that no
// temporary file was left beside a target.
std::vector<std::string> EntriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return Sorted(names);
}

// A few thousand bytes of every value, so chunk borders and NULs are covered.
std::string BinaryContent(size_t size)
{
    // Byte i is (7i + i/251) mod 256. i=1 gives 7, and i=251 gives 1758 mod 256 = 222. The slow
    // i/251 term shifts the pattern so that it does not repeat every 256 bytes, and byte 0 is NUL.
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return text;
}

TEST(GlobalUtilsPathTest, SplitsAndJoinsSlashPaths)
{
    using Fn = std::string (*)(const std::string&);
    // GetParentPath returns its input when the path has no parent below the root ("b.txt", "/b")
    // and drops a trailing slash. GetFileName keeps the slash when it is the only one at position
    // 0 ("/b.txt"). GetFileTitle drops only the last extension, and only when the name follows a
    // slash, so "y.jpg" and the extensionless "/a.b/c" come back unchanged.
    const struct
    {
        const char* what;
        Fn fn;
        const char* path;
        const char* expected;
    } cases[] = {
        {"parent", &CGlobalUtils::GetParentPath, "/a/b.txt", "/a"},
        {"parent", &CGlobalUtils::GetParentPath, "/a/b", "/a"},
        {"parent", &CGlobalUtils::GetParentPath, "b.txt", "b.txt"},
        {"parent", &CGlobalUtils::GetParentPath, "/b", "/b"},
        {"parent", &CGlobalUtils::GetParentPath, "/a/", "/a"},
        {"name", &CGlobalUtils::GetFileName, "/a/b.txt", "b.txt"},
        {"name", &CGlobalUtils::GetFileName, "/b.txt", "/b.txt"},
        {"name", &CGlobalUtils::GetFileName, "b.txt", "b.txt"},
        {"name", &CGlobalUtils::GetFileName, "/a/", ""},
        {"title", &CGlobalUtils::GetFileTitle, "/a/b.tar.gz", "b.tar"},
        {"title", &CGlobalUtils::GetFileTitle, "x/y.jpg", "y"},
        {"title", &CGlobalUtils::GetFileTitle, "/y.jpg", "y"},
        {"title", &CGlobalUtils::GetFileTitle, "y.jpg", "y.jpg"},
        {"title", &CGlobalUtils::GetFileTitle, "/a.b/c", "/a.b/c"},
        {"title", &CGlobalUtils::GetFileTitle, "/a/c", "/a/c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.fn(c.path), c.expected) << c.what << " of " << c.path;
    }

    // JoinPath adds a slash when neither side has one and keeps one when exactly one side has it.
    // It keeps both when both sides have one, which gives "/a//b", and it still adds the slash
    // when a side is empty.
    const struct
    {
        const char* a;
        const char* b;
        const char* expected;
    } joins[] = {
        {"/a", "b", "/a/b"},    {"/a/", "b", "/a/b"}, {"/a", "/b", "/a/b"},
        {"/a/", "/b", "/a//b"}, {"", "b", "/b"},      {"/a", "", "/a/"},
    };
    for (const auto& c : joins) {
        EXPECT_EQ(CGlobalUtils::JoinPath(c.a, c.b), c.expected) << c.a << " + " << c.b;
    }
}

// The folder must equal the canonical parent of /proc/self/exe, the running executable, and must
// be an existing directory.
TEST(GlobalUtilsPathTest, ModuleFolderIsTheExecutablesFolder)
{
    std::string folder = "unchanged";
    ASSERT_TRUE(CGlobalUtils::GetModuleFolder(folder));
    EXPECT_EQ(folder, fs::canonical("/proc/self/exe").parent_path().string());
    EXPECT_TRUE(CGlobalUtils::IsDirectory(folder));
}

// FormatSizeKB rounds bytes up to whole kilobytes and groups thousands with commas. 1025 bytes
// gives 2 KB, and 1234567 / 1024 = 1205.6 gives 1,206 KB.
TEST(GlobalUtilsSizeTest, FormatsRoundedUpKilobytesWithSeparators)
{
    const struct
    {
        int64_t bytes;
        const char* expected;
    } cases[] = {
        {0, "0 KB"},
        {1, "1 KB"},
        {1024, "1 KB"},
        {1025, "2 KB"},
        {999 * 1024, "999 KB"},
        {999 * 1024 + 1, "1,000 KB"},
        {1234567, "1,206 KB"},
        {1000000LL * 1024, "1,000,000 KB"},
        {2147483647LL * 1024, "2,147,483,647 KB"},
        // Kilobytes are printed as a signed 32-bit number, so 2^53 KB wraps to
        // 0; the rounding must not overflow on the way.
        {INT64_MAX, "0 KB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CGlobalUtils::FormatSizeKB(c.bytes), c.expected) << c.bytes;
    }
}

TEST(GlobalUtilsTextTest, ConvertsUtf8ToUtf16)
{
    // Conversion stops at the first NUL, so "a\0b" gives "a". In the long mixed case a four-byte
    // sequence cut after three bytes gives one U+FFFD, a three-byte one cut after two gives one, a
    // lead byte followed by an ASCII letter gives one, and each lone continuation byte gives its
    // own. The overlong, surrogate and above-U+10FFFF rows give one U+FFFD per byte.
    const struct
    {
        std::string utf8;
        std::u16string expected;
    } cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {std::string("a\0b", 3), u"a"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        // Invalid input: one U+FFFD per maximal invalid prefix, nothing lost
        // after it.
        {"\xFF", u"\uFFFD"},
        {"a\xC3", u"a\uFFFD"},
        {"\xE2\x82x", u"\uFFFDx"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a\xF1\x80\x80\xE1\x80\xC2"
         "b\x80"
         "c\x80\xBF"
         "d",
         u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CGlobalUtils::Utf8ToWide(c.utf8), c.expected) << c.utf8;
    }
}

TEST(GlobalUtilsTextTest, ConvertsUtf16ToUtf8)
{
    // Conversion to UTF-8 also stops at NUL, and each unpaired surrogate becomes EF BF BD, the
    // encoding of U+FFFD, without losing the character after it.
    const struct
    {
        std::u16string utf16;
        std::string expected;
    } cases[] = {
        {u"", ""},
        {u"abc", "abc"},
        {std::u16string(u"a\0b", 3), "a"},
        {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        // Lone surrogates cannot be encoded.
        {std::u16string{0xD800, u'x'}, "\xEF\xBF\xBDx"},
        {std::u16string{0xDC00}, "\xEF\xBF\xBD"},
        {std::u16string{0xDBFF}, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CGlobalUtils::WideToUtf8(c.utf16), c.expected);
    }
    const std::string mixed = "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE4\xB8\xAD";
    // Converting to UTF-16 and back must return the original bytes for text that mixes one-, two-,
    // three- and four-byte sequences.
    EXPECT_EQ(CGlobalUtils::WideToUtf8(CGlobalUtils::Utf8ToWide(mixed)), mixed);
}

// Gives each test its own temporary folder, m_dir. The tests build paths under it with its /
// operator.
class GlobalUtilsFileTest : public ::testing::Test
{
protected:
    TempDir m_dir;
};

TEST_F(GlobalUtilsFileTest, ReadAppendsWholeFileAndReportsItsLength)
{
    // Two full 4096-byte blocks and a partial block of 17 bytes.
    const std::string content = BinaryContent(4096 * 2 + 17);
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_dir / "data.bin", content));
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_dir / "empty", ""));

    std::string out = "prefix";
    // ReadFileToString appends to out rather than replacing it, and returns the number of bytes it
    // read.
    EXPECT_EQ(CGlobalUtils::ReadFileToString(m_dir / "data.bin", out), content.size());
    EXPECT_EQ(out, "prefix" + content);

    // An empty file and a missing one both return 0 and leave the prefix alone, so this overload
    // cannot tell them apart. The error_code overload further down can.
    for (const char* name : {"empty", "missing"}) {
        std::string untouched = "prefix";
        EXPECT_EQ(CGlobalUtils::ReadFileToString(m_dir / name, untouched), 0u) << name;
        EXPECT_EQ(untouched, "prefix") << name;
    }
}

TEST_F(GlobalUtilsFileTest, WriteCreatesFoldersAndReplacesWithoutLeftovers)
{
    // The write creates the three parent folders that do not exist yet.
    const std::string path = m_dir / "a/b/c/store.json";
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(path, "first, longer contents"));
    EXPECT_EQ(ReadAll(path), "first, longer contents");

    // The mode set here must survive the replacement, so the new file takes the old file's
    // permissions.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(path, "second"));
    EXPECT_EQ(ReadAll(path), "second");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Only the target is left, so the temporary file used for the replacement does not remain.
    EXPECT_EQ(EntriesOf(m_dir / "a/b/c"), std::vector<std::string>{"store.json"});

    // A name near the file-name limit still has room for the temporary file.
    const std::string longName = m_dir / (std::string(250, 'n') + ".json");
    // The 250 characters plus ".json" make a name of 255 bytes, so the temporary file's name
    // cannot be just the target's name made longer.
    EXPECT_TRUE(CGlobalUtils::WriteStringToFile(longName, "x"));
    EXPECT_EQ(ReadAll(longName), "x");
}

TEST_F(GlobalUtilsFileTest, WriteFailsWhereNoFileCanBe)
{
    ASSERT_TRUE(CGlobalUtils::CreateDirectoryRecursive(m_dir / "folder"));
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_dir / "file", "keep"));

    // A write onto a folder fails and the folder stays, and a write below a regular file fails and
    // the file keeps its contents.
    EXPECT_FALSE(CGlobalUtils::WriteStringToFile(m_dir / "folder", "x"));
    EXPECT_TRUE(CGlobalUtils::IsDirectory(m_dir / "folder"));
    EXPECT_FALSE(CGlobalUtils::WriteStringToFile(m_dir / "file/inner.txt", "x"));
    EXPECT_EQ(ReadAll(m_dir / "file"), "keep");
    // Neither failed write leaves a temporary file behind.
    EXPECT_EQ(EntriesOf(m_dir.Path()), (std::vector<std::string>{"file", "folder"}));
}

TEST_F(GlobalUtilsFileTest, QueriesFilesAndFolders)
{
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_dir / "five", "12345"));
    ASSERT_TRUE(CGlobalUtils::CreateDirectoryRecursive(m_dir / "folder"));
    // A folder reports length 0, and the empty path counts as missing, not a folder, with length
    // 0.
    const struct
    {
        std::string path;
        bool exists;
        bool directory;
        int64_t length;
    } cases[] = {
        {m_dir / "five", true, false, 5},
        {m_dir / "folder", true, true, 0},
        {m_dir / "missing", false, false, 0},
        {"", false, false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CGlobalUtils::PathExists(c.path), c.exists) << c.path;
        EXPECT_EQ(CGlobalUtils::IsDirectory(c.path), c.directory) << c.path;
        EXPECT_EQ(CGlobalUtils::GetFileLength(c.path), c.length) << c.path;
    }
}

TEST_F(GlobalUtilsFileTest, CreateDirectoryReportsWhetherTheFolderIsThere)
{
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_dir / "file", "x"));
    // The result says whether the folder exists afterwards. It is true for a folder that was
    // already there and false when a file stands at the path or above it.
    EXPECT_TRUE(CGlobalUtils::CreateDirectoryRecursive(m_dir.Path()));
    EXPECT_TRUE(CGlobalUtils::CreateDirectoryRecursive(m_dir / "x/y/z"));
    EXPECT_TRUE(CGlobalUtils::IsDirectory(m_dir / "x/y/z"));
    EXPECT_FALSE(CGlobalUtils::CreateDirectoryRecursive(m_dir / "file"));
    EXPECT_FALSE(CGlobalUtils::CreateDirectoryRecursive(m_dir / "file/sub"));
    EXPECT_FALSE(CGlobalUtils::PathExists(m_dir / "file/sub"));

    // "/name" has itself as parent: the recursion stops instead of looping,
    // and nothing is made at the root.
    const std::string top = "/lumadesk-no-such-top-folder/sub";
    EXPECT_FALSE(CGlobalUtils::CreateDirectoryRecursive(top));
    EXPECT_FALSE(CGlobalUtils::PathExists("/lumadesk-no-such-top-folder"));
    // Removes the folder in case the run was allowed to create it at the root.
    CGlobalUtils::DeletePathRecursive("/lumadesk-no-such-top-folder");
}

TEST_F(GlobalUtilsFileTest, DeleteRemovesTreeButNotWhatLinksPointTo)
{
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_dir / "outside/kept.txt", "kept"));
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_dir / "tree/a.txt", "a"));
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_dir / "tree/sub/deeper/b.txt", "b"));
    // The directory link inside the tree must be removed as a link, without descending into the
    // folder it points to.
    fs::create_directory_symlink(m_dir / "outside", m_dir / "tree/sub/link");

    CGlobalUtils::DeletePathRecursive(m_dir / "tree");
    EXPECT_FALSE(CGlobalUtils::PathExists(m_dir / "tree"));
    EXPECT_EQ(ReadAll(m_dir / "outside/kept.txt"), "kept");

    // A path that names a file deletes only that file, and its parent folder stays.
    CGlobalUtils::DeletePathRecursive(m_dir / "outside/kept.txt");
    EXPECT_FALSE(CGlobalUtils::PathExists(m_dir / "outside/kept.txt"));
    EXPECT_TRUE(CGlobalUtils::IsDirectory(m_dir / "outside"));
    // Deleting a path that does not exist must simply return.
    CGlobalUtils::DeletePathRecursive(m_dir / "missing");
}

// A folder without write permission (0500) keeps its file. The delete must still remove every
// other entry, before and after that folder in the tree.
TEST_F(GlobalUtilsFileTest, DeleteGoesOnPastEntriesItCannotRemove)
{
    const std::vector<std::string> others = {"b/file", "c", "d/e/file", "f", "g/file", "h"};
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_dir / "tree/a/locked/file", "x"));
    for (const auto& name : others) {
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_dir / ("tree/" + name), "x"));
    }
    ASSERT_EQ(::chmod((m_dir / "tree/a/locked").c_str(), 0500), 0);

    // Permission checks do not stop root, so the tree is handed to uid 65534, and the delete runs
    // in a death-test child that switches to that user.
    if (::geteuid() == 0) {
        // Permissions do not stop root: delete as an unprivileged user.
        constexpr uid_t kNobody = 65534;
        // The user the child switches to must be able to enter the temporary folder.
        ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0755), 0);
        ASSERT_EQ(::lchown((m_dir / "tree").c_str(), kNobody, kNobody), 0);
        for (const auto& entry : fs::recursive_directory_iterator(m_dir / "tree")) {
            ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0);
        }
        // The child exits with 2 if it cannot drop its privileges, and that fails the expected
        // exit code 0.
        EXPECT_EXIT(
            {
                if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
                    ::_exit(2);
                }
                CGlobalUtils::DeletePathRecursive(m_dir / "tree");
                ::_exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    } else {
        CGlobalUtils::DeletePathRecursive(m_dir / "tree");
        ::chmod((m_dir / "tree/a/locked").c_str(), 0700);
    }
    // The file under the read-only folder survives, and every other listed entry is gone.
    EXPECT_TRUE(CGlobalUtils::PathExists(m_dir / "tree/a/locked/file"));
    for (const auto& name : others) {
        EXPECT_FALSE(CGlobalUtils::PathExists(m_dir / ("tree/" + name))) << name;
    }
}

TEST_F(GlobalUtilsFileTest, CopyReplacesTargetAndSkipsCopyOntoItself)
{
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_dir / "source", "new contents"));
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_dir / "target", "old, longer contents"));

    // The shorter source must not leave the tail of the old, longer target.
    EXPECT_TRUE(CGlobalUtils::CopyFileTo(m_dir / "source", m_dir / "target"));
    EXPECT_EQ(ReadAll(m_dir / "target"), "new contents");
    EXPECT_EQ(ReadAll(m_dir / "source"), "new contents");

    const auto before = fs::last_write_time(m_dir / "source");
    // Copying a file onto itself succeeds without writing, so its modification time stays the
    // same.
    EXPECT_TRUE(CGlobalUtils::CopyFileTo(m_dir / "source", m_dir / "source"));
    EXPECT_EQ(fs::last_write_time(m_dir / "source"), before);
    // Even a missing file copied onto itself succeeds, and the copy creates nothing.
    EXPECT_TRUE(CGlobalUtils::CopyFileTo(m_dir / "missing", m_dir / "missing"));
    EXPECT_FALSE(CGlobalUtils::PathExists(m_dir / "missing"));

    // A missing source fails, and so does a target whose folder does not exist.
    EXPECT_FALSE(CGlobalUtils::CopyFileTo(m_dir / "missing", m_dir / "copy"));
    EXPECT_FALSE(CGlobalUtils::CopyFileTo(m_dir / "source", m_dir / "no-folder/copy"));

    // Another spelling of the same file must not truncate it.
    EXPECT_TRUE(CGlobalUtils::CopyFileTo(m_dir / "source", m_dir / "./source"));
    EXPECT_EQ(ReadAll(m_dir / "source"), "new contents");
    // Only files are copied.
    ASSERT_TRUE(CGlobalUtils::CreateDirectoryRecursive(m_dir / "folder"));
    EXPECT_FALSE(CGlobalUtils::CopyFileTo(m_dir / "folder", m_dir / "target"));
    EXPECT_EQ(ReadAll(m_dir / "target"), "new contents");
}

TEST_F(GlobalUtilsFileTest, OnlyRegularFilesAreReadAndNoLinkIsFollowed)
{
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_dir / "file", "contents"));
    ASSERT_TRUE(CGlobalUtils::CreateDirectoryRecursive(m_dir / "folder"));
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_dir / "private", "secret"));
    fs::create_symlink(m_dir / "private", m_dir / "link");
    ASSERT_EQ(::mkfifo((m_dir / "pipe").c_str(), 0600), 0);
    // Each refused kind gives its own error code. A link reports too_many_symbolic_link_levels,
    // the code an open that does not follow links returns.
    const struct
    {
        const char* name;
        std::errc error;
    } refused[] = {
        {"link", std::errc::too_many_symbolic_link_levels},
        {"pipe", std::errc::invalid_argument},
        {"folder", std::errc::is_a_directory},
        {"missing", std::errc::no_such_file_or_directory},
    };
    // A pipe without a writer would block every one of these: none may wait.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir / c.name;
        std::error_code error;
        // -1 marks failure, and the reason is placed in error.
        EXPECT_EQ(CGlobalUtils::OpenRegularFile(path, error), -1);
        EXPECT_EQ(error, c.error);
        std::string text;
        EXPECT_FALSE(CGlobalUtils::ReadFileToString(path, text, error));
        EXPECT_EQ(text, "");
        EXPECT_FALSE(CGlobalUtils::CopyFileTo(path, m_dir / "copy"));
        std::string md5;
        EXPECT_FALSE(CGlobalUtils::CopyFileWithMd5(path, m_dir / "copy", md5));
        EXPECT_FALSE(CGlobalUtils::PathExists(m_dir / "copy"));
        // Md5OfFile has no way to report an error, so each refused path gives the same fixed
        // digest instead.
        EXPECT_EQ(CGlobalUtils::Md5OfFile(path), "d41d8cd98f00b204e9800998ecf8427e");
    }
    std::error_code error;
    const int fd = CGlobalUtils::OpenRegularFile(m_dir / "file", error);
    ASSERT_GE(fd, 0) << error.message();
    // Reads on it wait as reads of a file do.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ::close(fd);

    // A link at the target is replaced; what it points to stays as it was.
    EXPECT_TRUE(CGlobalUtils::CopyFileTo(m_dir / "file", m_dir / "link"));
    // The file the link pointed to keeps its contents, because the copy replaced the link itself
    // with a regular file.
    EXPECT_EQ(ReadAll(m_dir / "private"), "secret");
    EXPECT_FALSE(fs::is_symlink(m_dir / "link"));
    EXPECT_EQ(ReadAll(m_dir / "link"), "contents");

    // A link to a folder is no folder to create things in.
    fs::create_directory_symlink(m_dir / "folder", m_dir / "folder-link");
    // A link to a folder is refused even though it resolves to one, while the real folder
    // succeeds.
    EXPECT_FALSE(CGlobalUtils::CreateDirectoryRecursive(m_dir / "folder-link"));
    EXPECT_TRUE(CGlobalUtils::CreateDirectoryRecursive(m_dir / "folder"));
}

TEST_F(GlobalUtilsFileTest, ACopyThatFailsPartWayKeepsTheOldTarget)
{
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_dir / "target", "old contents"));
    // A regular file whose first read fails with an I/O error.
    EXPECT_FALSE(CGlobalUtils::CopyFileTo("/proc/self/mem", m_dir / "target"));
    // The failed copy leaves the old contents and no temporary file.
    EXPECT_EQ(ReadAll(m_dir / "target"), "old contents");
    EXPECT_EQ(EntriesOf(m_dir.Path()), std::vector<std::string>{"target"});
}

TEST_F(GlobalUtilsFileTest, CopyWithMd5GivesTheDigestOfWhatItCopied)
{
    // Around the 1 MiB pieces and past the four-piece ring.
    for (const size_t size :
         {size_t{0}, size_t{1}, (size_t{1} << 20) - 1, size_t{1} << 20, (size_t{9} << 20) + 17}) {
        SCOPED_TRACE(size);
        std::string content(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            // Byte i is the low byte of 131i XOR (i >> 20). The second term is the MiB index, so
            // each MiB piece differs from the others.
            content[i] = static_cast<char>((i * 131) ^ (i >> 20));
        }
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_dir / "source", content));
        std::string md5;
        EXPECT_TRUE(CGlobalUtils::CopyFileWithMd5(m_dir / "source", m_dir / "target", md5));
        // The digest must match Md5OfBytes over the same content. The int32_t cast holds because
        // the largest size is just over 9 MiB.
        EXPECT_EQ(md5, CGlobalUtils::Md5OfBytes(content.data(), static_cast<int32_t>(size)));
        EXPECT_TRUE(ReadAll(m_dir / "target") == content);
    }
    // After five copies onto the same target, no temporary file remains.
    EXPECT_EQ(EntriesOf(m_dir.Path()), (std::vector<std::string>{"source", "target"}));

    // One file: only hashed, under either spelling.
    const std::string expected = CGlobalUtils::Md5OfFile(m_dir / "source");
    // Copying a file onto itself, under either spelling, only hashes it and still returns its
    // digest.
    for (const std::string& target : {m_dir / "source", m_dir / "./source"}) {
        std::string md5;
        EXPECT_TRUE(CGlobalUtils::CopyFileWithMd5(m_dir / "source", target, md5));
        EXPECT_EQ(md5, expected) << target;
    }

    std::string md5 = "untouched";
    EXPECT_FALSE(CGlobalUtils::CopyFileWithMd5(m_dir / "missing", m_dir / "copy", md5));
    // A read that fails part way keeps the old target and leaves no temporary file.
    EXPECT_FALSE(CGlobalUtils::CopyFileWithMd5("/proc/self/mem", m_dir / "target", md5));
    // Neither failure writes md5, so it keeps the value it had before.
    EXPECT_EQ(md5, "untouched");
    // The partial read left the target with the contents of the last successful copy.
    EXPECT_TRUE(ReadAll(m_dir / "target") == ReadAll(m_dir / "source"));
    EXPECT_EQ(EntriesOf(m_dir.Path()), (std::vector<std::string>{"source", "target"}));
}

// The error_code overload gives the reason for a failure. A missing file gives
// no_such_file_or_directory, a folder gives is_a_directory, and out keeps its prefix after both.
TEST_F(GlobalUtilsFileTest, ReadErrorsComeBackWithTheirReason)
{
    std::string out = "prefix";
    std::error_code error;
    EXPECT_FALSE(CGlobalUtils::ReadFileToString(m_dir / "missing", out, error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(CGlobalUtils::ReadFileToString(m_dir.Path(), out, error));
    EXPECT_EQ(error, std::errc::is_a_directory);
    EXPECT_EQ(out, "prefix");

    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_dir / "file", "contents"));
    EXPECT_TRUE(CGlobalUtils::ReadFileToString(m_dir / "file", out, error));
    // A successful read clears the error left by the earlier failures.
    EXPECT_FALSE(error);
    EXPECT_EQ(out, "prefixcontents");
}

// ListFiles matches the pattern against file names without regard to case, does not descend into
// folders, and leaves out folders, even d.vsn, whose name matches.
TEST_F(GlobalUtilsFileTest, ListsMatchingFilesButNoFolders)
{
    for (const char* name : {"a.vsn", "b.VSN", "c.txt", "noext", "d.vsn/inner.vsn"}) {
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_dir / name, "x"));
    }
    EXPECT_EQ(Sorted(CGlobalUtils::ListFiles(m_dir.Path(), "*.vsn")),
              (std::vector<std::string>{m_dir / "a.vsn", m_dir / "b.VSN"}));
    // "*.*" also lists "noext", so the pattern matches names that have no dot.
    EXPECT_EQ(Sorted(CGlobalUtils::ListFiles(m_dir.Path(), "*.*")),
              (std::vector<std::string>{m_dir / "a.vsn", m_dir / "b.VSN", m_dir / "c.txt",
                                        m_dir / "noext"}));
    // A trailing slash on the folder still gives single-slash paths.
    EXPECT_EQ(CGlobalUtils::ListFiles(m_dir.Path() + "/", "*.txt"),
              std::vector<std::string>{m_dir / "c.txt"});
    // A folder that does not exist gives an empty list.
    EXPECT_TRUE(CGlobalUtils::ListFiles(m_dir / "missing", "*.*").empty());
}

} // namespace
