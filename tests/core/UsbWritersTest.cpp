// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/programs/NetworkConfigFile.h"
#include "core/programs/ProgramInterface.h"
#include "core/programs/UsbProgramExport.h"
#include "core/util/GlobalUtils.h"
#include "tests/common/FatDrive.h"
#include "tests/common/FixtureDrives.h"
#include "tests/core/ProgramLibraryFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

// A library and a drive folder mounted as a USB stick.
class UsbExportTest : public ProgramLibraryFixture
{
protected:
    // The library comes first, then the temp folder is registered as a mounted drive. Without that
    // registration, the export refuses the folder as a drive that is no longer present.
    void SetUp() override
    {
        ProgramLibraryFixture::SetUp();
        m_drives.Mount(m_drive.Path());
    }

    FixtureDrives m_drives;
    TempDir m_drive;
};

// xmllint exits 0 only for a well-formed document.
bool IsWellFormedXml(const std::string& text)
{
    // Needs xmllint on PATH; when it is missing, system returns nonzero and the check fails.
    TempDir dir;
    CGlobalUtils::WriteStringToFile(dir / "program.xml", text);
    return std::system(("xmllint --noout " + Quote(dir / "program.xml")).c_str()) == 0;
}

// Lists only direct children, as a set, so order does not matter. directory_iterator throws if the
// folder does not exist.
std::set<std::string> Entries(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Byte for byte against the stored expected file, then through xmllint.
TEST_F(UsbExportTest, XmlProgramFileMatchesExpectedBytesAndIsWellFormed)
{
    ASSERT_TRUE(SaveSpringSale().Ok());
    const std::string xml = CUsbProgramExport::BuildVsnXml("Spring Sale");
    EXPECT_EQ(xml, Read(Data("expected/Spring Sale.xml")));
    EXPECT_TRUE(IsWellFormedXml(xml));
}

// The folder part keeps the program name's spaces as %20 and escapes & as &amp;. The file name
// gets &apos;, &lt;, &gt; and &amp;. Paths start with ".\" and use backslashes.
TEST_F(UsbExportTest, XmlEscapesNamesAndStaysWellFormed)
{
    TempDir media;
    const std::string asset = media / "Tom's <best> & worst.png";
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(asset, "picture"));
    ProgramItem item = Row(asset, PROGRAM_ITEM_PICTURE);
    ASSERT_TRUE(CProgramInterface::SaveProgram({"Tom & Jerry", 288, 972, "", 0, {item}}).Ok());

    const std::string xml = CUsbProgramExport::BuildVsnXml("Tom & Jerry");
    EXPECT_TRUE(IsWellFormedXml(xml)) << xml;
    EXPECT_NE(xml.find("<FilePath>.\\Tom%20&amp;%20Jerry.files\\Tom&apos;s &lt;best&gt; &amp; "
                       "worst.png</FilePath>"),
              std::string::npos)
        << xml;
}

// A program the library does not know still yields well-formed XML, with size 0 and an empty Items
// list.
TEST_F(UsbExportTest, XmlOfUnknownProgramIsEmptyAndItemsAreNumberedFromOne)
{
    const std::string empty = CUsbProgramExport::BuildVsnXml("Only On Display");
    EXPECT_NE(empty.find("<Vsnmd5>d41d8cd98f00b204e9800998ecf8427e</Vsnmd5>"), std::string::npos);
    EXPECT_NE(empty.find("<Information><Width>0</Width><Height>0</Height></Information>"),
              std::string::npos);
    EXPECT_NE(empty.find("<Items></Items></Region>"), std::string::npos);
    EXPECT_TRUE(IsWellFormedXml(empty));

    // Ten identical video rows. The first Item must be File1 with Type 3, File10 must exist and
    // File11 must not. Zero-based numbering would give File0 and no File10.
    std::vector<ProgramItem> rows(10, Row(Data("media/intro clip.mp4"), PROGRAM_ITEM_VIDEO));
    ASSERT_TRUE(CProgramInterface::SaveEditedProgram("Ten", 288, 972, rows, "").Ok());
    const std::string xml = CUsbProgramExport::BuildVsnXml("Ten");
    EXPECT_EQ(xml.find("<Item><Name>File1</Name><Type>3</Type>"), xml.find("<Item>"));
    EXPECT_NE(xml.find("<Name>File10</Name>"), std::string::npos);
    EXPECT_EQ(xml.find("<Name>File11</Name>"), std::string::npos);
}

// The drive root gets the assets folder (spaces as %20), the .vsn program file under the plain
// name, and DMBConfig.cfg. The assets folder holds only the files the index names, so stray.txt is
// not copied.
TEST_F(UsbExportTest, ExportWritesAssetsProgramFileAndMarkerIntoTheDriveRoot)
{
    ASSERT_TRUE(SaveSpringSale().Ok());
    // Only what the index names is part of the program.
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(Library("Spring Sale/assets/stray.txt"), "x"));
    const TempDir& drive = m_drive;
    ASSERT_TRUE(CUsbProgramExport::ExportToDrive("Spring Sale", drive.Path()).Ok());

    EXPECT_EQ(Entries(drive.Path()),
              (std::set<std::string>{"Spring%20Sale.files", "Spring Sale.vsn", "DMBConfig.cfg"}));
    EXPECT_EQ(Entries(drive / "Spring%20Sale.files"),
              (std::set<std::string>{"Sunrise.JPG", "logo.png", "intro_clip.mp4"}));
    EXPECT_EQ(Read(drive / "Spring%20Sale.files/intro_clip.mp4"),
              Read(Data("media/intro clip.mp4")));
    EXPECT_EQ(Read(drive / "Spring Sale.vsn"), Read(Data("expected/Spring Sale.xml")));
    EXPECT_EQ(Read(drive / "DMBConfig.cfg"), Read(Data("expected/DMBConfig.cfg")));
    // Pins the expected marker's length too, so a change to that file shows up here.
    EXPECT_EQ(Read(drive / "DMBConfig.cfg").size(), 102u);

    // Again after the video left the playlist: the program file is replaced,
    // the asset of the first export stays.
    ASSERT_TRUE(CProgramInterface::SaveEditedProgram(
                    "Spring Sale", 576, 972, {Row("logo.png", PROGRAM_ITEM_PICTURE)}, "Spring Sale")
                    .Ok());
    // Exporting again rewrites the program file from the new playlist but deletes nothing.
    // intro_clip.mp4 from the first export is still there.
    ASSERT_TRUE(CUsbProgramExport::ExportToDrive("Spring Sale", drive.Path()).Ok());
    EXPECT_EQ(Read(drive / "Spring Sale.vsn"), CUsbProgramExport::BuildVsnXml("Spring Sale"));
    EXPECT_EQ(Read(drive / "Spring Sale.vsn").find("intro_clip"), std::string::npos);
    EXPECT_TRUE(CGlobalUtils::PathExists(drive / "Spring%20Sale.files/intro_clip.mp4"));
}

// Each failure leaves a visible trace in the result, and none leaves files on the drive.
TEST_F(UsbExportTest, ExportReportsWhatItCouldNotDo)
{
    ASSERT_TRUE(SaveSpringSale().Ok());
    const TempDir& drive = m_drive;
    // Only on a display: nothing on this computer to export.
    EXPECT_FALSE(CUsbProgramExport::ExportToDrive("Only On Display", drive.Path()).Ok());
    EXPECT_TRUE(Entries(drive.Path()).empty());
    // A drive pulled out: no folder is made in its place.
    const std::string gone = drive / "gone";
    EXPECT_EQ(CUsbProgramExport::ExportToDrive("Spring Sale", gone).error,
              "The USB Drive \"" + gone + "\" is no longer present.");
    EXPECT_FALSE(CGlobalUtils::PathExists(gone));
    // A file where the assets folder must go.
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(drive / "Spring%20Sale.files", "in the way"));
    const FileOpResult blocked = CUsbProgramExport::ExportToDrive("Spring Sale", drive.Path());
    EXPECT_FALSE(blocked.Ok());
    EXPECT_FALSE(blocked.error.empty());
    // No marker after the assets folder failed, so the marker is written after the assets.
    EXPECT_FALSE(CGlobalUtils::PathExists(drive / "DMBConfig.cfg"));
}

// A symlink in place of the assets folder is refused with this exact message. Nothing lands in the
// link's target, and the drive root keeps only the link.
TEST_F(UsbExportTest, ExportNeverWritesThroughALinkOnTheDrive)
{
    ASSERT_TRUE(SaveSpringSale().Ok());
    TempDir elsewhere;
    std::filesystem::create_directory_symlink(elsewhere.Path(), m_drive / "Spring%20Sale.files");
    const FileOpResult result = CUsbProgramExport::ExportToDrive("Spring Sale", m_drive.Path());
    EXPECT_EQ(result.error, "\"" + (m_drive / "Spring%20Sale.files") +
                                "\" is in the way: it is a link or a file, not a folder.");
    EXPECT_TRUE(Entries(elsewhere.Path()).empty());
    EXPECT_EQ(Entries(m_drive.Path()), std::set<std::string>{"Spring%20Sale.files"});
}

// After the failure, the earlier .vsn keeps its content and the blocking folder keeps kept.txt.
// The assets folder the export made is gone again, since only two entries remain.
TEST_F(UsbExportTest, AFailedExportLeavesTheDriveAsItWas)
{
    ASSERT_TRUE(SaveSpringSale().Ok());
    // An earlier export's program file, and a folder where the marker goes,
    // so the export fails at its last file.
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_drive / "Spring Sale.vsn", "earlier export"));
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_drive / "DMBConfig.cfg/kept.txt", "kept"));
    const FileOpResult result = CUsbProgramExport::ExportToDrive("Spring Sale", m_drive.Path());
    EXPECT_EQ(result.error,
              "The file \"" + (m_drive / "DMBConfig.cfg") + "\" could not be written.");
    EXPECT_EQ(Entries(m_drive.Path()), (std::set<std::string>{"Spring Sale.vsn", "DMBConfig.cfg"}));
    EXPECT_EQ(Read(m_drive / "Spring Sale.vsn"), "earlier export");
    EXPECT_EQ(Entries(m_drive / "DMBConfig.cfg"), std::set<std::string>{"kept.txt"});

    // An asset missing from the library fails the export the same way.
    ASSERT_TRUE(std::filesystem::remove(m_drive / "DMBConfig.cfg/kept.txt"));
    // std::filesystem::remove removes only an empty folder, so kept.txt goes first.
    ASSERT_TRUE(std::filesystem::remove(m_drive / "DMBConfig.cfg"));
    ASSERT_TRUE(std::filesystem::remove(Library("Spring Sale/assets/logo.png")));
    // With logo.png removed from the library, the export fails again, and the drive keeps only the
    // earlier program file.
    EXPECT_FALSE(CUsbProgramExport::ExportToDrive("Spring Sale", m_drive.Path()).Ok());
    EXPECT_EQ(Entries(m_drive.Path()), std::set<std::string>{"Spring Sale.vsn"});
    EXPECT_EQ(Read(m_drive / "Spring Sale.vsn"), "earlier export");
}

// After Unmount, the mount point is an ordinary empty folder. The program export and the network
// config write both refuse it with the same message and write nothing.
TEST_F(UsbExportTest, AnUnmountedMountPointIsNeverWrittenTo)
{
    ASSERT_TRUE(SaveSpringSale().Ok());
    // The stick was pulled: its mount point stays behind as an empty folder
    // on the local disk.
    m_drives.Unmount(m_drive.Path());
    const std::string gone = "The USB Drive \"" + m_drive.Path() + "\" is no longer present.";
    EXPECT_EQ(CUsbProgramExport::ExportToDrive("Spring Sale", m_drive.Path()).error, gone);
    EXPECT_EQ(CNetworkConfigFile::WriteToDrive(m_drive.Path(), NetworkConfigMode::Hotspot, "Hall",
                                               "12345678")
                  .error,
              gone);
    EXPECT_TRUE(Entries(m_drive.Path()).empty());

    // With the system's own mount table a plain folder is no drive either.
    CGlobalUtils::SetDriveRoots({});
    // The temp folder is not a mount point in the system table, so it is refused again.
    EXPECT_EQ(CUsbProgramExport::ExportToDrive("Spring Sale", m_drive.Path()).error, gone);
    EXPECT_TRUE(Entries(m_drive.Path()).empty());
}

// Needs root to mount a FAT image, and is skipped otherwise. The name "50% Off Sale" keeps "%" and
// encodes only spaces, so the assets folder is "50%" + "%20Off%20Sale.files". Here the asset keeps
// its space, as "intro clip.mp4".
TEST_F(UsbExportTest, ExportOntoARealFatFileSystem)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a FAT image needs root";
    }
    // "%" and spaces in the program name and in an asset name.
    const std::string name = "50% Off Sale";
    ProgramItem video = Row(Data("media/intro clip.mp4"), PROGRAM_ITEM_VIDEO);
    video.md5 = "7319b480eef0659888e9f4e65f34b951";
    ASSERT_TRUE(
        CProgramInterface::SaveProgram(
            {name, 576, 972, "", 0, {Row(Data("media/logo.png"), PROGRAM_ITEM_PICTURE), video}})
            .Ok());

    TempDir dir;
    FatDrive drive(dir);
    ASSERT_TRUE(drive.Ready()) << "could not format and mount a FAT image (mkfs.vfat, "
                                  "mount -t vfat or fusefat)";
    // A loop device is no removable drive: the fixture lists the mount as one.
    m_drives.Mount(drive.Root());
    // Two programs, so the second replaces the marker of the first. Nothing is
    // rewritten in place: the FUSE driver used where the kernel has no FAT
    // corrupts such files, so that is tested on a plain folder.
    ASSERT_TRUE(SaveSpringSale().Ok());
    for (const std::string& program : {std::string("Spring Sale"), name}) {
        const FileOpResult result = CUsbProgramExport::ExportToDrive(program, drive.Root());
        ASSERT_TRUE(result.Ok()) << result.error;
    }
    // The file system is checked after unmounting. It is then mounted again, so the reads below go
    // through a fresh mount.
    drive.Unmount();
    EXPECT_TRUE(drive.Consistent());

    ASSERT_TRUE(drive.Mount());
    const std::string folder = drive.Root() + "/50%%20Off%20Sale.files";
    EXPECT_EQ(Read(folder + "/intro clip.mp4"), Read(Data("media/intro clip.mp4")));
    EXPECT_EQ(Read(folder + "/logo.png"), Read(Data("media/logo.png")));
    const std::string xml = Read(drive.Root() + "/50% Off Sale.vsn");
    EXPECT_EQ(xml, CUsbProgramExport::BuildVsnXml(name));
    EXPECT_NE(xml.find("<FilePath>.\\50%%20Off%20Sale.files\\intro clip.mp4</FilePath>"),
              std::string::npos);
    EXPECT_EQ(Read(drive.Root() + "/Spring Sale.vsn"), Read(Data("expected/Spring Sale.xml")));
    EXPECT_EQ(Read(drive.Root() + "/DMBConfig.cfg"), Read(Data("expected/DMBConfig.cfg")));
    // Two programs, one marker, no temporary files left by the writes. FUSE
    // shows the volume label as an entry of its own.
    std::set<std::string> entries = Entries(drive.Root());
    // erase does nothing where no label entry is shown.
    entries.erase("LUMAUSB");
    EXPECT_EQ(entries,
              (std::set<std::string>{"50%%20Off%20Sale.files", "50% Off Sale.vsn",
                                     "Spring%20Sale.files", "Spring Sale.vsn", "DMBConfig.cfg"}));
}

// A 40 MiB video onto a 32 MiB image. The space check must fail before any file is written, so the
// entries after the export equal those before it, kept.txt included.
TEST_F(UsbExportTest, AProgramLargerThanTheDriveIsRefusedBeforeAnythingIsWritten)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a FAT image needs root";
    }
    // 40 MiB onto a 32 MiB drive.
    TempDir media;
    const std::string video = media / "long.mp4";
    // 40 << 20 is 41,943,040 bytes, which the message reports as 41 MB.
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(video, std::string(size_t{40} << 20, 'v')));
    ASSERT_TRUE(CProgramInterface::SaveEditedProgram("Big", 288, 972,
                                                     {Row(video, PROGRAM_ITEM_VIDEO)}, "")
                    .Ok());
    TempDir dir;
    FatDrive drive(dir);
    ASSERT_TRUE(drive.Ready()) << "could not format and mount a FAT image";
    m_drives.Mount(drive.Root());
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(drive.Root() + "/kept.txt", "kept"));
    std::set<std::string> before = Entries(drive.Root());

    const FileOpResult result = CUsbProgramExport::ExportToDrive("Big", drive.Root());
    const std::string expected = "There is not enough space on \"" + drive.Root() +
                                 "\": the program needs 41 MB, the drive has ";
    // The free amount depends on the image, so only the prefix and the " MB free." ending are
    // compared.
    EXPECT_EQ(result.error.substr(0, expected.size()), expected) << result.error;
    EXPECT_TRUE(result.error.ends_with(" MB free.")) << result.error;
    EXPECT_EQ(Entries(drive.Root()), before);
    drive.Unmount();
    EXPECT_TRUE(drive.Consistent());
}

// Each mode writes exact lines ending in CRLF, and replaces an older config.txt completely. The
// Hotspot first line has no spaces around "=", and the UTF-8 SSID passes through unchanged.
TEST(NetworkConfigFileTest, EachModeWritesItsExactLines)
{
    FixtureDrives drives;
    const struct
    {
        NetworkConfigMode mode;
        std::string ssid;
        std::string text;
    } cases[] = {
        {NetworkConfigMode::Hotspot, "Hall",
         "wifi.enabled=false\r\nwifi.ap.ssid = Hall\r\nwifi.ap.pass = 0123456789\r\n"
         "wifi.ap.channel = 1\r\nis.wifi.p2p = true\r\nlan.enabled = false\r\n"
         "ftp.service.enabled = true\r\n"},
        {NetworkConfigMode::WifiClient, "Caf\xc3\xa9 Net",
         "wifi.enabled = true\r\nwifi.ssid = Caf\xc3\xa9 Net\r\nwifi.pass = 0123456789\r\n"
         "is.wifi.p2p = false\r\nlan.enabled = false\r\nftp.service.enabled = true\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ssid);
        TempDir drive;
        drives.Mount(drive.Path());
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(drive / "config.txt", "older settings"));
        const FileOpResult result =
            CNetworkConfigFile::WriteToDrive(drive.Path(), c.mode, c.ssid, "0123456789");
        ASSERT_TRUE(result.Ok()) << result.error;
        std::string written;
        CGlobalUtils::ReadFileToString(drive / "config.txt", written);
        EXPECT_EQ(written, c.text);
    }
}

// Empty answers are refused before length and drive: an empty drive with an empty SSID reports the
// SSID message. Length counts characters, so seven two-byte characters (14 bytes) are still too
// short. \n and \r are both refused. The drive is checked only once the answers pass. No refused
// case leaves config.txt behind.
TEST(NetworkConfigFileTest, AnswersThatCannotBeWrittenAreRefused)
{
    FixtureDrives drives;
    TempDir drive;
    drives.Mount(drive.Path());
    const struct
    {
        std::string drive;
        std::string ssid;
        std::string password;
        std::string error;
    } cases[] = {
        {drive.Path(), "", "12345678", "Please enter SSID and Password"},
        {drive.Path(), "Hall", "", "Please enter SSID and Password"},
        {"", "", "1234567", "Please enter SSID and Password"},
        {drive.Path(), "Hall", "1234567", "Password has to be at least 8 characters"},
        // Seven characters, more than seven bytes.
        {drive.Path(), "Hall", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         "Password has to be at least 8 characters"},
        {drive.Path(), "Hall\nwifi.enabled = true", "12345678",
         "SSID and Password cannot contain line breaks"},
        {drive.Path(), "Hall", "12345678\rlan.enabled = true",
         "SSID and Password cannot contain line breaks"},
        {"", "Hall", "12345678", "Please select a target USB Drive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ssid + " / " + c.password);
        EXPECT_EQ(CNetworkConfigFile::WriteToDrive(c.drive, NetworkConfigMode::Hotspot, c.ssid,
                                                   c.password)
                      .error,
                  c.error);
        EXPECT_FALSE(CGlobalUtils::PathExists(drive / "config.txt"));
    }
    // Exactly eight characters are enough.
    EXPECT_TRUE(CNetworkConfigFile::WriteToDrive(drive.Path(), NetworkConfigMode::Hotspot, "Hall",
                                                 "12345678")
                    .Ok());

    // A drive pulled out since the list was filled.
    const std::string gone = drive / "gone";
    // A missing folder is reported, and the write does not create it.
    EXPECT_EQ(
        CNetworkConfigFile::WriteToDrive(gone, NetworkConfigMode::WifiClient, "Hall", "12345678")
            .error,
        "The USB Drive \"" + gone + "\" is no longer present.");
    EXPECT_FALSE(CGlobalUtils::PathExists(gone));
}

} // namespace
