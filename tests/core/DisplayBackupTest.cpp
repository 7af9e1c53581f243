// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/device/DisplayBackup.h"
#include "core/util/GlobalUtils.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// Builds an entry with every optional setting filled. The name holds a quote, a tab and non-ASCII
// bytes so that escaping in the written JSON is covered. It has two programs, one without digest
// or size, and two interfaces, a static LAN and an access point whose password the writer must
// leave out.
DisplayBackupEntry FullEntry(const std::string& sn)
{
    DisplayBackupEntry e;
    e.sn = sn;
    e.model = "Lumatile1.9";
    e.ip = "10.77.0.11";
    e.name = "Entrance \"Left\"\t\xc3\xa9";
    e.brightness = 127;
    e.colorTemp = 6500;
    e.input = "hdmi";
    e.dimensionWidth = 1920;
    e.dimensionHeight = 1080;
    e.offsetX = 288;
    e.offsetY = 0;
    e.program = "Summer Show";
    // The second program has an empty digest and size 0, so the reader must accept a program
    // recorded without them.
    e.programs = std::vector<BackupProgram>{
        {"Summer Show", "0123456789abcdef0123456789abcdef", 4096}, {"Spring", "", 0}};
    NetworkInterface lan;
    lan.kind = NETWORK_KIND_LAN_STATIC;
    lan.type = "lan";
    lan.enabled = true;
    lan.ip = "10.77.0.50";
    lan.mask = "255.255.255.0";
    lan.gateway = "10.77.0.1";
    NetworkInterface ap;
    ap.kind = NETWORK_KIND_ACCESS_POINT;
    ap.type = "wifi ap";
    ap.ssid = "Stage";
    // The round-trip test searches the written file for this exact password.
    ap.pass = "secret-hotspot-pass";
    ap.channel = 6;
    e.network = std::vector<NetworkInterface>{lan, ap};
    return e;
}

// Wraps a displays array in the header a readable backup carries, so each refusal case below
// differs from a valid file only in its display part.
std::string Valid(const std::string& displays)
{
    return R"({"format": "lumadesk-display-backup", "version": 1, "displays": )" + displays + "}";
}

// Write, read back: every setting comes back, and no password is written.
TEST(DisplayBackupTest, RoundTripKeepsEverySettingAndNoPassword)
{
    DisplayBackup backup;
    backup.created = "2026-12-14T01:00:00Z";
    // The second display sets only a serial and brightness 0, so reading must keep the zero and
    // leave every other setting unset.
    backup.displays = {FullEntry("LTSIM0000001"), DisplayBackupEntry{}};
    backup.displays[1].sn = "LTSIM0000002";
    backup.displays[1].brightness = 0;

    TempDir dir;
    const std::string path = dir / "fleet.json";
    ASSERT_TRUE(CDisplayBackup::Write(path, backup).Ok());
    struct stat info
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The file is written readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string text;
    CGlobalUtils::ReadFileToString(path, text);
    EXPECT_EQ(text.find("secret-hotspot-pass"), std::string::npos);
    // Searching for the bare word also rules out a password key that is written with an empty
    // value.
    EXPECT_EQ(text.find("pass"), std::string::npos);

    DisplayBackup read;
    ASSERT_TRUE(CDisplayBackup::Read(path, read).Ok());
    ASSERT_EQ(read.displays.size(), 2u);
    EXPECT_EQ(read.created, backup.created);
    const DisplayBackupEntry& a = read.displays[0];
    // b binds to a temporary FullEntry, and the const reference keeps that temporary alive to the
    // end of the test.
    const DisplayBackupEntry& b = FullEntry("LTSIM0000001");
    EXPECT_EQ(a.sn, b.sn);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.brightness, b.brightness);
    EXPECT_EQ(a.colorTemp, b.colorTemp);
    EXPECT_EQ(a.input, b.input);
    EXPECT_EQ(a.dimensionWidth, b.dimensionWidth);
    EXPECT_EQ(a.dimensionHeight, b.dimensionHeight);
    EXPECT_EQ(a.offsetX, b.offsetX);
    EXPECT_EQ(a.offsetY, b.offsetY);
    EXPECT_EQ(a.program, b.program);
    ASSERT_TRUE(a.programs.has_value());
    ASSERT_EQ(a.programs->size(), 2u);
    EXPECT_EQ((*a.programs)[0].md5, (*b.programs)[0].md5);
    EXPECT_EQ((*a.programs)[0].size, 4096);
    ASSERT_TRUE(a.network.has_value());
    ASSERT_EQ(a.network->size(), 2u);
    EXPECT_EQ((*a.network)[0].kind, NETWORK_KIND_LAN_STATIC);
    EXPECT_TRUE((*a.network)[0].enabled);
    EXPECT_EQ((*a.network)[0].gateway, "10.77.0.1");
    EXPECT_EQ((*a.network)[1].kind, NETWORK_KIND_ACCESS_POINT);
    EXPECT_EQ((*a.network)[1].channel, 6);
    // The hotspot password comes back empty because it was never written.
    EXPECT_TRUE((*a.network)[1].pass.empty());
    // What was not read is not restored: it stays empty.
    EXPECT_EQ(read.displays[1].brightness, 0);
    EXPECT_FALSE(read.displays[1].name.has_value());
    EXPECT_FALSE(read.displays[1].programs.has_value());

    // Found by serial without regard to case.
    EXPECT_EQ(CDisplayBackup::Find(read, "ltsim0000002"), &read.displays[1]);
    EXPECT_EQ(CDisplayBackup::Find(read, "LTSIM0000003"), nullptr);
}

// Each malformed text must give an error containing the listed reason, and the refused text must
// leave the target backup as it was.
TEST(DisplayBackupTest, RefusedFilesSayWhy)
{
    struct Case
    {
        const char* what;
        std::string text;
        const char* reason;
    };
    // Reasons are matched as substrings, so the longer ones also fix how a message names the
    // display, the key and the index of a network entry.
    const std::vector<Case> cases = {
        {"newer version", R"({"format": "lumadesk-display-backup", "version": 2, "displays": []})",
         "newer lumadesk-cli"},
        {"not JSON", R"({"format": "lumadesk-display-backup", "version": 1, "displ)", "damaged"},
        {"another file", R"({"data": []})", "no display backup"},
        {"version as text", R"({"format": "lumadesk-display-backup", "version": "1",
          "displays": []})",
         "damaged"},
        {"no displays", R"({"format": "lumadesk-display-backup", "version": 1})", "no displays"},
        {"no serial", Valid(R"([{"name": "x"}])"), "without a serial"},
        {"brightness out of range", Valid(R"([{"sn": "A", "brightness": 256}])"), "brightness"},
        {"brightness as text", Valid(R"([{"sn": "A", "brightness": "20"}])"), "brightness"},
        {"unknown input", Valid(R"([{"sn": "A", "input": "vga"}])"), "input"},
        {"half an offset", Valid(R"([{"sn": "A", "offset": {"x": 3}}])"), "offset"},
        {"negative offset", Valid(R"([{"sn": "A", "offset": {"x": -1, "y": 0}}])"), "offset"},
        {"zero dimension", Valid(R"([{"sn": "A", "dimension": {"width": 0, "height": 9}}])"),
         "dimension"},
        {"program without name", Valid(R"([{"sn": "A", "programs": [{"md5": ""}]}])"),
         "a program without a name"},
        {"unknown network kind", Valid(R"([{"sn": "A", "network": [{"kind": "modem"}]}])"),
         "network kind"},
        {"serial twice", Valid(R"([{"sn": "ltsim1"}, {"sn": "LTSIM1"}])"), "twice"},
        {"entry not an object", Valid(R"([3])"), "not an object"},
        {"name not UTF-8", Valid("[{\"sn\": \"A\", \"name\": \"\xff\"}]"), "UTF-8"},
        {"text after the document", Valid("[]") + " {}", "nothing after it"},
        {"a second document", Valid("[]") + Valid("[]"), "nothing after it"},
        // Each value takes the rule of the command that sets it; the reason
        // names the display and the key.
        {"colour temperature below", Valid(R"([{"sn": "LT1", "colorTemp": 1999}])"),
         "the display LT1: \"colorTemp\": the colour temperature is 1999 K"},
        {"colour temperature above", Valid(R"([{"sn": "LT1", "colorTemp": 10001}])"),
         "the display LT1: \"colorTemp\""},
        {"name beyond the announce limit",
         Valid(R"([{"sn": "LT1", "name": ")" + std::string(240, 'n') + R"("}])"),
         "the display LT1: \"name\": the name takes 240 bytes"},
        {"fixed address not an address",
         Valid(R"([{"sn": "LT1", "network": [{"kind": "lan-static", "enabled": true,
           "ip": "not-an-ip", "mask": "255.255.255.0", "gateway": "10.77.0.1"}]}])"),
         "the display LT1: \"network\"[0]: \"ip\": \"not-an-ip\" is not an IPv4 address"},
        {"mask not a mask",
         Valid(R"([{"sn": "LT1", "network": [{"kind": "lan-static", "enabled": true,
           "ip": "10.77.0.9", "mask": "255.0.255.0", "gateway": "10.77.0.1"}]}])"),
         "\"255.0.255.0\" is not a network mask"},
        {"mask as text", Valid(R"([{"sn": "LT1", "network": [{"kind": "lan-static", "enabled": true,
           "ip": "10.77.0.9", "mask": "x", "gateway": "10.77.0.1"}]}])"),
         "\"x\" is not an IPv4 address"},
        {"gateway of a DHCP interface",
         Valid(R"([{"sn": "LT1", "network": [{"kind": "lan-dhcp", "gateway": "10.77.0"}]}])"),
         "the display LT1: \"network\"[0]: \"gateway\""},
        {"hotspot channel", Valid(R"([{"sn": "LT1", "network": [{"kind": "hotspot",
           "enabled": true, "ssid": "Stage", "channel": 0}]}])"),
         "\"channel\": the hotspot channel is 0"},
        {"address not an address", Valid(R"([{"sn": "LT1", "ip": "10.77.0.300"}])"),
         "the display LT1: \"ip\""},
    };
    for (const Case& c : cases) {
        DisplayBackup backup;
        backup.created = "kept";
        // FromText reports its outcome as a message string, not as a result object.
        const std::string error = CDisplayBackup::FromText(c.text, backup);
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        // created was set before the call, so keeping it shows that a refused text writes nothing
        // into the output, not even fields read before the error.
        EXPECT_EQ(backup.created, "kept") << c.what;
    }
}

// The dimension and offset a display takes go up to the maximum its page
// reports, and no further.
TEST(DisplayBackupTest, DimensionAndOffsetStayWithinTheDisplaysMaximum)
{
    // The page reports a 1920x1080 maximum, and both the dimension and the offset are checked
    // against those two numbers.
    DeviceInfo page;
    page.max_width = 1920;
    page.max_height = 1080;
    struct Case
    {
        int32_t width, height, x, y;
        const char* reason;
    };
    // The limits are inclusive. A 1920x1080 dimension and a 1920,1080 offset pass, one more on
    // either axis fails, and 65535 shows that the value is repeated in the message.
    const std::vector<Case> cases = {
        {1920, 1080, 1920, 1080, ""},
        {1, 1, 0, 0, ""},
        {65535, 65535, 0, 0, "the display LT1: \"dimension\": the dimension 65535x65535"},
        {1921, 1080, 0, 0, "\"dimension\""},
        {1920, 1080, 65535, 65535, "the display LT1: \"offset\": the offset 65535,65535"},
        {1920, 1080, 0, 1081, "\"offset\""},
    };
    for (const Case& c : cases) {
        DisplayBackupEntry entry;
        entry.sn = "LT1";
        entry.dimensionWidth = c.width;
        entry.dimensionHeight = c.height;
        entry.offsetX = c.x;
        entry.offsetY = c.y;
        // OutOfBounds returns an empty string when the entry fits, and a message otherwise.
        const std::string error = CDisplayBackup::OutOfBounds(entry, page);
        if (*c.reason == '\0') {
            EXPECT_EQ(error, "") << c.width << "x" << c.height;
        } else {
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
            // rfind at position 0 checks the start of the string, so every bounds message must
            // begin with the damaged-file phrase.
            EXPECT_EQ(error.rfind("the backup file is damaged", 0), 0u) << error;
        }
    }
    // A page without a maximum takes no dimension at all.
    DisplayBackupEntry entry;
    entry.sn = "LT1";
    entry.dimensionWidth = 1;
    entry.dimensionHeight = 1;
    // A default DeviceInfo carries no maximum, so even a 1x1 dimension is refused.
    EXPECT_NE(CDisplayBackup::OutOfBounds(entry, DeviceInfo{}), "");
}

// Only nothing or a regular file at the path is written over.
TEST(DisplayBackupTest, WriteReplacesOnlyARegularFile)
{
    TempDir dir;
    DisplayBackup backup;
    backup.displays = {FullEntry("LTSIM0000001")};
    const std::string kept = dir / "kept.json";
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(kept, "keep me"));
    // kept.json exists so that a write through link.json would show up as changed contents.
    std::filesystem::create_symlink(kept, dir / "link.json");
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    // Each target that is not a regular file must be refused, and the error must name what kind of
    // entry it is.
    const std::vector<std::pair<std::string, const char*>> refused = {
        {dir / "link.json", "it is a symbolic link"},
        {dir / "fifo.json", "it is a FIFO"},
        {"/dev/null", "it is a device"},
        {dir.Path(), "it is a folder"},
    };
    for (const auto& [path, reason] : refused) {
        const FileOpResult written = CDisplayBackup::Write(path, backup);
        EXPECT_NE(written.error.find(reason), std::string::npos) << path << ": " << written.error;
    }
    // The link is still a link and its target still reads "keep me", so Write neither followed the
    // link nor replaced it.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.json"));
    std::string text;
    CGlobalUtils::ReadFileToString(kept, text);
    EXPECT_EQ(text, "keep me");

    // An existing regular file and a path that does not exist yet are both written, and each
    // result reads back with its one display.
    for (const std::string& path : {kept, dir / "new.json"}) {
        ASSERT_TRUE(CDisplayBackup::Write(path, backup).Ok()) << path;
        DisplayBackup read;
        EXPECT_TRUE(CDisplayBackup::Read(path, read).Ok()) << path;
        EXPECT_EQ(read.displays.size(), 1u);
    }
}

TEST(DisplayBackupTest, ReadRefusesLinksFoldersAndHugeFiles)
{
    TempDir dir;
    const std::string real = dir / "real.json";
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(real, Valid("[]")));
    std::filesystem::create_symlink(real, dir / "link.json");
    {
        // The file is one byte over the limit. The scope frees the large buffer before the reads.
        std::string big(CDisplayBackup::kMaxFileBytes + 1, ' ');
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(dir / "big.json", big));
    }
    DisplayBackup backup;
    EXPECT_TRUE(CDisplayBackup::Read(real, backup).Ok());
    // The link is refused even though the file it points to is a valid backup.
    EXPECT_NE(CDisplayBackup::Read(dir / "link.json", backup).error.find("symbolic link"),
              std::string::npos);
    // Only the failure is checked for a folder, not the wording of the error.
    EXPECT_FALSE(CDisplayBackup::Read(dir.Path(), backup).Ok());
    EXPECT_NE(CDisplayBackup::Read(dir / "big.json", backup).error.find("larger than"),
              std::string::npos);
}

// Differences compares what a display reports now with the backup entry and lists each key a
// restore would change. The third argument decides whether the network takes part.
TEST(DisplayBackupTest, DifferencesListWhatARestoreWrites)
{
    const DisplayBackupEntry wanted = FullEntry("LTSIM0000001");
    DisplayBackupEntry now = wanted;
    // An entry compared with an identical copy gives no difference.
    EXPECT_TRUE(CDisplayBackup::Differences(now, wanted, true).empty());

    now.name = "Other";
    now.brightness = 20;
    now.offsetY = 5;
    // The display holds an extra program and lacks Summer Show. Only the missing program is
    // listed, and the extra one is not a difference.
    now.programs = std::vector<BackupProgram>{{"Spring", "", 0}, {"Extra", "", 0}};
    now.program = "Spring";
    // Only the width changes, yet the difference shows the whole dimension, 1728x1080 ->
    // 1920x1080.
    now.dimensionWidth = 1728;
    (*now.network)[0].ip = "10.77.0.13";
    // Not read now: no difference, whatever the backup holds.
    now.colorTemp.reset();

    std::vector<std::string> keys;
    for (const BackupDifference& d : CDisplayBackup::Differences(now, wanted, true)) {
        keys.push_back(d.key + ": " + d.now + " -> " + d.wanted);
    }
    // Each line reads key: now -> wanted. Offset and dimension show both numbers even when only
    // one differs, and an interface is written as kind address/mask via gateway.
    const std::vector<std::string> expected = {
        "name: Other -> Entrance \"Left\"\t\xc3\xa9",
        "brightness: 20 -> 127",
        "offset: 288,5 -> 288,0",
        "programs: missing -> Summer Show",
        "program: Spring -> Summer Show",
        "dimension: 1728x1080 -> 1920x1080",
        "network: lan-static 10.77.0.13/255.255.255.0 via 10.77.0.1 -> lan-static "
        "10.77.0.50/255.255.255.0 via 10.77.0.1",
    };
    EXPECT_EQ(keys, expected);
    // Without --network the network is left as it is.
    EXPECT_EQ(CDisplayBackup::Differences(now, wanted, false).size(), expected.size() - 1);

    // Nothing played when the backup was made: what plays now keeps playing.
    DisplayBackupEntry idle = wanted;
    idle.program = "";
    // An empty program in the backup leaves what plays now in place, so there is no difference.
    EXPECT_TRUE(CDisplayBackup::Differences(FullEntry("LTSIM0000001"), idle, true).empty());
    // Nothing plays now: the backup's program is started again.
    DisplayBackupEntry stopped = wanted;
    stopped.program = "";
    // In the opposite case, no program now and a named one in the backup, there is exactly one
    // difference, the program.
    ASSERT_EQ(CDisplayBackup::Differences(stopped, wanted, true).size(), 1u);
}

} // namespace
