// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/device/LegacyModel.h"

#include "core/app/Log.h"
#include "core/device/DeviceInfo.h"
#include "core/util/GlobalUtils.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

namespace {

// Tests the mapping of old device serials. CLegacySerials holds a serial list loaded from a text
// file, and its installed location is chosen by a search order. ApplyLegacySerial rewrites a
// discovered DeviceInfo into the legacy model record, with a derived serial and a model name that
// depends on whether the serial is listed. The fixture points the globals LogFilePath and
// LogThreshold at a temporary file at debug level before each test and resets them afterwards.
// That way each mapping's one debug line can be read back, and later tests do not log into a
// removed folder.
const std::string kFixture = std::string(LUMADESK_TEST_DATA_DIR) + "/legacy_serials_fixture.txt";

class LegacyModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ASSERT in SetUp stops the test when the fixture list cannot load, since every test
        // relies on its four serials.
        ASSERT_TRUE(m_serials.Load(kFixture));
        LogFilePath = m_dir / "test.log";
        LogThreshold = LOG_LEVEL_DEBUG;
    }
    void TearDown() override
    {
        LogFilePath.clear();
        LogThreshold = 0;
    }

    // Reads the whole log; if the file is missing, the text stays empty.
    std::string LogText() const
    {
        std::string text;
        CGlobalUtils::ReadFileToString(LogFilePath, text);
        return text;
    }

    // A record as discovery holds it before the mapping.
    static DeviceInfo Discovered()
    {
        DeviceInfo record;
        // Every field here differs from the model record's defaults, so any field the mapping
        // fails to overwrite shows up in the comparison.
        record.sn = "old";
        record.ip = "10.0.0.9";
        record.name = "Window";
        record.action = DEVICE_ACTION_PRESENT;
        record.connectionType = CONNECTION_NETWORK;
        record.missingHeartBeatCount = 0;
        record.type = DEVICE_TYPE_GROUP;
        return record;
    }

    TempDir m_dir;
    CLegacySerials m_serials;
};

TEST_F(LegacyModelTest, ListLoadsSerialsAndSkipsCommentsAndBlanks)
{
    // Comments and blank lines in the fixture are skipped, leaving four serials.
    EXPECT_EQ(m_serials.Size(), 4u);
    const struct
    {
        const char* serial;
        bool listed;
    } cases[] = {
        {"QRSTQRST0A1F", true}, {"QRSTQRST0B2E", true},   {"QRSTQRSTFFFF", true},
        {"QRSTQRST0D4C", true}, {"QRSTQRST0C3D", false},  {"qrstqrst0a1f", false},
        {"QRSTQRST0A1", false}, {"QRSTQRST0A1F0", false}, {"", false},
    };
    // Matching is exact and case-sensitive: a lower-case copy, one character short, one extra, and
    // the empty string are all absent.
    for (const auto& c : cases) {
        EXPECT_EQ(m_serials.Contains(c.serial), c.listed) << c.serial;
    }

    CLegacySerials missing;
    // A missing file makes Load fail and leaves the list empty.
    EXPECT_FALSE(missing.Load(m_dir / "missing.txt"));
    EXPECT_EQ(missing.Size(), 0u);
}

TEST_F(LegacyModelTest, InstalledListIsTheFirstOfBesideEtcAndShare)
{
    // Each list holds one serial naming its place, so the one read shows.
    const struct
    {
        const char* prefix;
        const char* etc;
        std::vector<const char*> present;
        const char* read;
    } cases[] = {
        {"usr", "etc", {}, nullptr},
        {"usr", "etc", {"share"}, "share"},
        {"usr", "etc", {"etc", "share"}, "etc"},
        {"usr", "etc", {"bin", "etc", "share"}, "bin"},
        // Only a prefix named usr keeps its configuration beside it.
        {"local", "local/etc", {"etc", "share"}, "etc"},
        {"local", "local/etc", {"share", "misplaced"}, "share"},
    };
    // For each layout, bin is made under the prefix, and a list holding "LIST" plus the place name
    // is written in each present place. LoadInstalled(bin) reads the first one found: bin, then
    // the etc folder, then share. For prefix usr the etc folder is root/etc/lumatile, beside usr.
    // Other prefixes use their own etc, so root/etc/lumatile is ignored for "local".
    for (const auto& c : cases) {
        TempDir root;
        const std::string bin = root / (std::string(c.prefix) + "/bin");
        ASSERT_TRUE(CGlobalUtils::CreateDirectoryRecursive(bin));
        const std::map<std::string, std::string> places = {
            {"bin", bin},
            {"etc", root / (std::string(c.etc) + "/lumatile")},
            {"share", root / (std::string(c.prefix) + "/share/lumatile")},
            {"misplaced", root / "etc/lumatile"},
        };
        for (const char* place : c.present) {
            const std::string folder = places.at(place);
            ASSERT_TRUE(CGlobalUtils::CreateDirectoryRecursive(folder));
            ASSERT_TRUE(CGlobalUtils::WriteStringToFile(folder + "/legacy_serials",
                                                        std::string("# the list in ") + place +
                                                            "\nLIST" + place + "\n"));
        }
        CLegacySerials serials;
        std::string label = c.prefix;
        for (const char* place : c.present) {
            label += std::string(" ") + place;
        }
        // With no list anywhere, LoadInstalled returns false and the case ends there.
        ASSERT_EQ(serials.LoadInstalled(bin), c.read != nullptr) << label;
        if (c.read == nullptr) {
            continue;
        }
        EXPECT_EQ(serials.Size(), 1u) << label;
        EXPECT_TRUE(serials.Contains(std::string("LIST") + c.read)) << label;
        // The start-up log names the file, so a misplaced one shows there.
        EXPECT_EQ(std::filesystem::path(serials.Source()).lexically_normal(),
                  std::filesystem::path(places.at(c.read) + "/legacy_serials"))
            << label;
    }
}

TEST_F(LegacyModelTest, ModelRecordGivesEveryOtherFieldItsDefault)
{
    DeviceInfo record = Discovered();
    // Loading the model text replaces the whole record instead of merging into it. sn "old", the
    // address, the name and the heartbeat count of 0 all give way to the defaults shown, such as
    // missingHeartBeatCount 10.
    ASSERT_TRUE(record.FromJsonText(LegacyModelJson));
    EXPECT_EQ(CGlobalUtils::ToJsonText(record.ToJson()),
              R"({"action":0,"connectionType":0,"controller":"c7v2","default_canvas_height":1080,)"
              R"("default_canvas_width":1920,"height":972,"ip":"","max_height":1080,)"
              R"("max_width":1920,"missingHeartBeatCount":10,"model":"Lumatile1.9","name":"",)"
              R"("port_count":6,"sn":"","type":0,"width":288})"
              "\n");
}

TEST_F(LegacyModelTest, MapsListedAndUnlistedSerials)
{
    const struct
    {
        const char* serial;
        const char* sn;
        const char* model;
        const char* logLine;
    } cases[] = {
        {"QRSTQRST0A1F", "LTXST0A1F", "Lumatile1.9", "<Debug> : QRSTQRST0A1F is a legacy SN.\n"},
        {"WXYZWX123456", "LTX123456", "Lumatile", "<Debug> : WXYZWX123456 is unknown legacy SN.\n"},
        {"qrstqrst0a1f", "LTXst0a1f", "Lumatile", "<Debug> : qrstqrst0a1f is unknown legacy SN.\n"},
        {"ABCDEF", "LTX", "Lumatile", "<Debug> : ABCDEF is unknown legacy SN.\n"},
    };
    // The new sn is "LTX" followed by the serial after its first six characters. QRSTQRST0A1F
    // drops QRSTQR to give LTXST0A1F, and ABCDEF leaves just LTX. Only a listed serial gets model
    // Lumatile1.9; the rest get Lumatile, including the lower-case copy.
    for (const auto& c : cases) {
        // The log is removed first so each case sees only its own line.
        CGlobalUtils::DeletePathRecursive(LogFilePath);
        DeviceInfo record = Discovered();
        // notified does not appear in the JSON form; setting it shows that the mapping keeps it.
        record.notified = true;
        ASSERT_TRUE(ApplyLegacySerial(c.serial, record, m_serials)) << c.serial;

        DeviceInfo expected;
        ASSERT_TRUE(expected.FromJsonText(LegacyModelJson));
        expected.sn = c.sn;
        expected.model = c.model;
        EXPECT_EQ(CGlobalUtils::ToJsonText(record.ToJson()),
                  CGlobalUtils::ToJsonText(expected.ToJson()))
            << c.serial;
        EXPECT_TRUE(record.notified);

        const std::string log = LogText();
        // Exactly one line per mapping, ending with the serial and whether it is listed.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_TRUE(log.ends_with(c.logLine)) << log;
    }
}

TEST_F(LegacyModelTest, SerialsShorterThanSixCharactersAreNotMapped)
{
    const struct
    {
        const char* serial;
        bool mappable;
    } cases[] = {
        {"", false}, {"A", false}, {"ABCDE", false}, {"ABCDEF", true}, {"QRSTQRST0A1F", true},
    };
    for (const auto& c : cases) {
        // Six characters is the shortest serial accepted; ABCDEF maps to a bare "LTX".
        EXPECT_EQ(IsMappableLegacySerial(c.serial), c.mappable) << c.serial;
        if (!c.mappable) {
            DeviceInfo record = Discovered();
            // A refused serial returns false and leaves every field of the record as discovery set
            // it.
            EXPECT_FALSE(ApplyLegacySerial(c.serial, record, m_serials)) << c.serial;
            EXPECT_EQ(CGlobalUtils::ToJsonText(record.ToJson()),
                      CGlobalUtils::ToJsonText(Discovered().ToJson()));
        }
    }
}

} // namespace
