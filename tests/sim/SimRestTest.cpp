// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "tests/sim/SimTestSupport.h"

#include "core/net/HttpClient.h"
#include "core/programs/ProgramTexts.h"
using namespace simtest;

namespace {

// Serial of the one display each test in this file starts, at 127.0.0.21.
constexpr const char* kSerial = "LT10001";

class SimRestTest : public ::testing::Test
{
protected:
    SimRun sim{{Display(kSerial, "127.0.0.21")}};

    // Sends one request to this display's HTTP address.
    HttpResult Api(const std::string& method, const std::string& path, const std::string& body = "")
    {
        return Http(method, sim.Url(kSerial, path), body);
    }
    Json::Value Get(const std::string& path) { return ParsedJson(Api("GET", path).body); }
    // The MD5 of the given bytes, with the length narrowed to int32_t for Md5OfBytes.
    std::string Md5(const std::string& text)
    {
        return CGlobalUtils::Md5OfBytes(text.data(), static_cast<int32_t>(text.size()));
    }
    // A program text in the client's form naming one asset per (file, md5).
    static std::string ProgramText(const std::string& encodedName,
                                   const std::vector<std::pair<std::string, std::string>>& assets)
    {
        Json::Value items(Json::arrayValue);
        for (const auto& [file, md5] : assets) {
            Json::Value item(Json::objectValue);
            item["Type"] = "2";
            item["FileSource"]["IsRelative"] = "1";
            item["FileSource"]["MD5"] = md5;
            // Each asset path is relative, uses backslashes and names the encoded program name
            // plus ".files". For example, "Show" and "aaa.jpg" give .\Show.files\aaa.jpg, which
            // the display checks as /program/Show.files/aaa.jpg.
            item["FileSource"]["FilePath"] = ".\\" + encodedName + ".files\\" + file;
            items.append(item);
        }
        Json::Value root;
        // All items sit in the first region of the first page.
        root["Programs"]["Program"]["Pages"][0]["Regions"][0]["Items"] = items;
        return CGlobalUtils::ToJsonText(root);
    }
    // Writes a file straight into the display's storage, without going through FTP.
    void Store(const std::string& ftpPath, const std::string& content)
    {
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(sim.Stored(kSerial, ftpPath), content));
    }
    // Finds a program by its decoded name in the control listing. Returns a null value if absent.
    Json::Value Program(const std::string& name)
    {
        for (const auto& program : ParsedJson(sim.Control(kSerial, "GET", "programs").body)) {
            if (program["name"].asString() == name) {
                return program;
            }
        }
        return Json::Value();
    }
};

// A write request and where its effect reads back. member walks into the read reply, and a key on
// an array is taken as an index.
struct RoundTrip
{
    const char* method;
    const char* path;
    const char* body;
    const char* readPath;
    std::vector<std::string> member; // path into the read reply
    Json::Value expected;
};

TEST_F(SimRestTest, AcceptedWritesAnswerEmptyObjectAndReadBack)
{
    // Each case writes one setting and reads it from the page that reports it. For example, the
    // terminal name with an escaped quote and UTF-8 é bytes reads back as one decoded string.
    const std::vector<RoundTrip> cases = {
        {"PUT",
         "/api/terminal",
         "{\"name\": \"Ha\\\"ll \xC3\xA9\",\"leddescription\" : \"\"}",
         "/_sim/state",
         {"name"},
         "Ha\"ll \xC3\xA9"},
        {"POST", "/api/showtoast", "{\"showToast\":0}", "/_sim/state", {"showToast"}, 0},
        {"PUT",
         "/api/brightness",
         "{\"brightness\":127}",
         "/api/brightnessandcolortemp.json",
         {"brightness"},
         127},
        {"PUT",
         "/api/colortemp",
         "{\"colortemp\":7200}",
         "/api/brightnessandcolortemp.json",
         {"colortemperature"},
         7200},
        {"PUT",
         "/api/inputmode",
         "{\"inputmode\":\"hdmi\"}",
         "/api/inputmode.json",
         {"inputmode"},
         "hdmi"},
        {"PUT",
         "/api/rtc",
         "{\"isautotime\":0,\"isautotimezone\":1,\"time\":\"2024-01-31 "
         "14:05:09\",\"timezone\":8}\n",
         "/api/rtc.json",
         {"time"},
         "2024-01-31 14:05:09"},
        // The zone is written as a number and read back as text.
        {"PUT",
         "/api/rtc",
         "{\"isautotime\":0,\"isautotimezone\":1,\"time\":\"\",\"timezone\":-5}\n",
         "/api/rtc.json",
         {"timezone"},
         "-5"},
        {"PUT",
         "/api/sendingcard",
         "{\"netareas\":[{\"height\":972,\"startx\":100,\"starty\":50,\"width\":288}]}\n",
         "/api/sendingcard.json",
         {"netareas", "0", "startx"},
         100},
        {"PUT",
         "/api/sendingcard",
         "{\"dimension\":{\"height\":972,\"width\":1728}}\n",
         "/api/sendingcard.json",
         {"dimension", "width"},
         1728},
        {"POST",
         "/api/network",
         "{\"types\":[{\"enabled\":1,\"ips\":{\"gateway\":\"10.0.0.1\",\"ip\":\"10.0.0.5\","
         "\"mask\":\"255.255.255.0\"},\"isstatic\":1,\"type\":\"lan\"}]}\n",
         "/api/ifstatus.json",
         {"types", "0", "mode"},
         "static"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        HttpResult write = Api(c.method, c.path, c.body);
        EXPECT_EQ(write.status, 200);
        EXPECT_EQ(write.body, "{}\n");
        Json::Value read = Get(c.readPath);
        for (const auto& key : c.member) {
            // "0" indexes an array, so {"netareas", "0", "startx"} reaches the first area's
            // startx.
            read = read.isArray() ? read[std::stoi(key)] : read[key];
        }
        EXPECT_EQ(read, c.expected);
    }
    // The network status follows the configuration it was given.
    const Json::Value lan = Get("/api/ifstatus.json")["types"][0];
    EXPECT_EQ(lan["ips"]["broadcast"], "10.0.0.255");
    // The configured network keeps exactly the one type it was given.
    EXPECT_EQ(Get("/api/network.json")["types"].size(), 1u);
}

TEST_F(SimRestTest, RefusesMalformedWritesAndKeepsState)
{
    const Json::Value before = sim.State(kSerial);
    // Each write is refused for one reason: 300 is out of range, "12" is a string, "HDMI" is upper
    // case, and an unescaped quote breaks the JSON. The others are a null body, a negative startx,
    // a zero width and a numeric time.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/api/brightness", "{\"brightness\":300}"},
        {"/api/brightness", "{\"brightness\":\"12\"}"},
        {"/api/colortemp", "{\"colortemp\":65}"},
        {"/api/inputmode", "{\"inputmode\":\"HDMI\"}"},
        {"/api/terminal", "{\"name\": \"a\"b\"}"},
        {"/api/sendingcard", "null\n"},
        {"/api/sendingcard", "{\"netareas\":[{\"startx\":-5,\"starty\":0,\"width\":1,"
                             "\"height\":1}]}"},
        {"/api/dimension", "{\"width\":0,\"height\":1080}"},
        {"/api/rtc", "{\"time\":5}"},
    };
    for (const auto& [path, body] : cases) {
        SCOPED_TRACE(path + " " + body);
        EXPECT_EQ(Api("PUT", path, body).status, 400);
    }
    EXPECT_EQ(Api("POST", "/api/network", "{\"types\":{}}").status, 400);
    EXPECT_EQ(Api("GET", "/api/nothing.json").status, 404);
    // %zz is not a valid percent escape, so the path is refused as malformed rather than as
    // unknown.
    EXPECT_EQ(Api("GET", "/api/bad%zzpath").status, 400);
    // None of the refused writes changed any state.
    EXPECT_EQ(sim.State(kSerial), before);
}

TEST_F(SimRestTest, NewDimensionRestartsTheDisplayForItsRebootTime)
{
    // Sets the display to stay down for 400 ms whenever it restarts.
    ASSERT_EQ(sim.Control(kSerial, "PUT", "state", "{\"reboot_ms\":400}").status, 200);
    Api("PUT", "/api/brightness", "{\"brightness\":50}");
    Api("PUT", "/api/savebrightnessandcolortemp");
    // Only 50 was saved, so after the restart brightness must read 50, not 200.
    Api("PUT", "/api/brightness", "{\"brightness\":200}"); // never saved

    const HttpResult reply =
        Api("PUT", "/api/dimension", "{\"dclk\":0,\"height\":1000,\"hsync\":0,\"width\":1800}\n");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "{}\n");
    // The display is rebooting as soon as the reply arrives. It then answers no discovery and
    // refuses HTTP connections.
    EXPECT_TRUE(sim.Display(kSerial).Rebooting());
    EXPECT_FALSE(sim.Display(kSerial).AnswerDiscovery("127.0.0.1").has_value());
    EXPECT_TRUE(
        WaitFor([&] { return Api("GET", "/api/info.json").code == CURLE_COULDNT_CONNECT; }));

    // Once the reboot time has passed, HTTP answers again and discovery resumes.
    EXPECT_TRUE(WaitFor([&] { return Api("GET", "/api/info.json").status == 200; }));
    EXPECT_TRUE(sim.Display(kSerial).AnswerDiscovery("127.0.0.1").has_value());
    const Json::Value dimension = Get("/api/dimension.json");
    EXPECT_EQ(dimension["width"], 1800);
    EXPECT_EQ(dimension["height"], 1000);
    EXPECT_EQ(Get("/api/brightnessandcolortemp.json")["brightness"], 50);
    // The restart is counted once.
    EXPECT_EQ(sim.State(kSerial)["reboots"], 1);
}

TEST_F(SimRestTest, ProgramsAreStoredListedActivatedAndDeletedByDecodedName)
{
    const std::string text = ProgramText("My%20Show", {});
    // Names arrive percent-encoded and are stored decoded: "My%20Show.vsn" lists as "My Show.vsn".
    EXPECT_EQ(Api("POST", "/api/program/My%20Show.vsn", text).body, "{}\n");
    // Reserved characters arrive encoded.
    EXPECT_EQ(Api("POST", "/api/program/A%23B%3F%25.vsn", text).status, 200);

    // Contents entry 0 is the LAN source. Its programs are listed in the order they were posted.
    Json::Value lan = Get("/api/vsns.json")["contents"][0];
    ASSERT_EQ(lan["type"], "lan");
    ASSERT_EQ(lan["content"].size(), 2u);
    EXPECT_EQ(lan["content"][0]["name"], "My Show.vsn");
    // size and md5 describe the exact program text that was posted.
    EXPECT_EQ(lan["content"][0]["size"], static_cast<Json::Int64>(text.size()));
    EXPECT_EQ(lan["content"][0]["md5"], Md5(text));
    // %23, %3F and %25 decode to '#', '?' and '%'.
    EXPECT_EQ(lan["content"][1]["name"], "A#B?%.vsn");

    EXPECT_EQ(Api("PUT", "/api/vsns/sources/lan/vsns/My%20Show.vsn/activated").body, "{}\n");
    EXPECT_EQ(Get("/api/vsns.json")["playing"]["name"], "My Show.vsn");
    // Activating an unknown LAN name is refused. So is a USB activation when no USB programs are
    // in the state.
    EXPECT_EQ(Api("PUT", "/api/vsns/sources/lan/vsns/Nothing.vsn/activated").status, 404);
    EXPECT_EQ(Api("PUT", "/api/vsns/sources/usb/vsns/usb.vsn/activated").status, 404);

    // Deleting the playing program clears the playing name.
    EXPECT_EQ(Api("DELETE", "/api/vsns/sources/lan/vsns/My%20Show.vsn").body, "{}\n");
    const Json::Value after = Get("/api/vsns.json");
    EXPECT_EQ(after["playing"]["name"], "");
    ASSERT_EQ(after["contents"][0]["content"].size(), 1u);
    EXPECT_EQ(after["contents"][0]["content"][0]["name"], "A#B?%.vsn");
    // A ".." name, and an encoded slash that would leave the program folder, are both refused.
    EXPECT_EQ(Api("POST", "/api/program/..", text).status, 400);
    EXPECT_EQ(Api("POST", "/api/program/a%2Fb.vsn", text).status, 400);
}

TEST_F(SimRestTest, UsbProgramsComeFromTheStateAndActivate)
{
    // The USB program list comes only from state set through the control path.
    ASSERT_EQ(sim.Control(kSerial, "PUT", "state",
                          "{\"programs\":{\"usb\":[{\"name\":\"usb.vsn\",\"size\":10}]}}")
                  .status,
              200);
    EXPECT_EQ(Api("PUT", "/api/vsns/sources/usb/vsns/usb.vsn/activated").body, "{}\n");
    const Json::Value programs = Get("/api/vsns.json");
    EXPECT_EQ(programs["playing"]["name"], "usb.vsn");
    // The contents order is LAN, then usb, then usb-synced.
    EXPECT_EQ(programs["contents"][1]["type"], "usb");
    EXPECT_EQ(programs["contents"][1]["content"][0]["size"], 10);
    EXPECT_EQ(programs["contents"][2]["type"], "usb-synced");
}

TEST_F(SimRestTest, UsbProgramActivatesWhateverTheDrivesProgramIsNamed)
{
    // For each case, the drive's programs and the source and name the activation must pick.
    const struct
    {
        const char* programs;
        const char* source;
        const char* name;
    } cases[] = {
        {R"({"usb":[{"name":"Summer.vsn"}],"usb-synced":[]})", "usb", "Summer.vsn"},
        {R"({"usb":[],"usb-synced":[{"name":"Winter.vsn"}]})", "usb-synced", "Winter.vsn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.programs);
        ASSERT_EQ(
            sim.Control(kSerial, "PUT", "state", std::string(R"({"programs":)") + c.programs + "}")
                .status,
            200);
        // The URL always names usb.vsn, yet the program that plays is whatever the drive holds,
        // taken from usb or usb-synced.
        EXPECT_EQ(Api("PUT", "/api/vsns/sources/usb/vsns/usb.vsn/activated").body, "{}\n");
        const Json::Value playing = sim.State(kSerial)["playing"];
        EXPECT_EQ(playing["source"], c.source);
        EXPECT_EQ(playing["name"], c.name);
    }
    ASSERT_EQ(
        sim.Control(kSerial, "PUT", "state", R"({"programs":{"usb":[],"usb-synced":[]}})").status,
        200);
    // With both lists empty, there is nothing to activate.
    EXPECT_EQ(Api("PUT", "/api/vsns/sources/usb/vsns/usb.vsn/activated").status, 404);
}

TEST_F(SimRestTest, NameTooLongForTheDiscoveryReplyIsRefused)
{
    // {"serial":"LT10001","terminateName":"..."} is 39 bytes around the name.
    const std::string longest(256 - 39, 'n');
    // A name of 256 - 39 = 217 bytes fills the 256-byte discovery reply exactly. One more byte is
    // refused.
    EXPECT_EQ(Api("PUT", "/api/terminal", "{\"name\":\"" + longest + "\"}").status, 200);
    EXPECT_EQ(Api("PUT", "/api/terminal", "{\"name\":\"" + longest + "n\"}").status, 400);
    // The refused write left the 217-byte name in place.
    EXPECT_EQ(sim.State(kSerial)["name"], longest);
}

TEST_F(SimRestTest, HostileRepliesThroughTheControlPath)
{
    // Each fault targets one behaviour: endless streams a reply forever, trickle sends it very
    // slowly, and oversized_json pads a valid reply. claim_group and port_count alter the
    // device_info record.
    ASSERT_EQ(sim.Control(kSerial, "PUT", "faults",
                          R"({"endless":["/api/inputmode.json"],"trickle":["/api/rtc.json"],)"
                          R"("oversized_json":["/api/vsns.json"],"claim_group":true,)"
                          R"("port_count":2147483647})")
                  .status,
              200);
    // With a one-second limit, the endless reply times out after more than 1 MiB has arrived. It
    // still begins as a valid inputmode object.
    const HttpResult endless = Http("GET", sim.Url(kSerial, "/api/inputmode.json"), "", {}, 1000);
    EXPECT_EQ(endless.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_TRUE(endless.body.starts_with("{\"inputmode\":")) << endless.body.substr(0, 40);
    EXPECT_GT(endless.body.size(), 1024u * 1024u);

    // In 1.2 s the trickled reply delivers at most three bytes, which must be a prefix of "{\"i".
    const HttpResult trickle = Http("GET", sim.Url(kSerial, "/api/rtc.json"), "", {}, 1200);
    EXPECT_EQ(trickle.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_LE(trickle.body.size(), 3u);
    EXPECT_TRUE(std::string("{\"i").starts_with(trickle.body)) << trickle.body;

    // The oversized reply is valid JSON that still has its contents member, but it is larger than
    // the client's ceiling.
    const HttpResult oversized = Http("GET", sim.Url(kSerial, "/api/vsns.json"), "", {}, 20000);
    EXPECT_GT(oversized.body.size(), CHttpClient::kReplyCeiling);
    EXPECT_TRUE(ParsedJson(oversized.body).isMember("contents"));

    const Json::Value page = Get("/device_info.html");
    EXPECT_EQ(page["type"], 1);
    // port_count reads back as 2147483647, the largest 32-bit signed value.
    EXPECT_EQ(page["port_count"], 2147483647);
    EXPECT_EQ(page["sn"], kSerial);
}

TEST_F(SimRestTest, SystemProgramsShowAtOnce)
{
    // The identity text carries a raw line break inside its JSON string.
    const std::string identity = "{\"Programs\":{\"Program\":{\"Pages\":[{\"Regions\":[{\"Items\":"
                                 "[{\"Type\":\"5\",\"Text\":\"Lobby\n0042\"}]}]}]}}}";
    // The same system program is posted with "$" encoded as %24 and also with "$" left literal.
    // Both decode to the same form.
    for (const std::string path :
         {"/api/program/%24SYS%24TEST_MODE.vsn", "/api/program/$SYS$DEVICE_IDENTITY.vsn"}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(Api("POST", path, identity).body, "{}\n");
        const Json::Value state = sim.State(kSerial);
        const std::string name = path.find("TEST_MODE") != std::string::npos
                                     ? "$SYS$TEST_MODE.vsn"
                                     : "$SYS$DEVICE_IDENTITY.vsn";
        EXPECT_EQ(state["shown"]["name"], name);
        // The shown text is kept exactly as posted, raw line break included.
        EXPECT_EQ(state["shown"]["text"], identity);
        EXPECT_EQ(state["playing"]["name"], name);
        // These programs name no assets, so they count as complete.
        EXPECT_TRUE(Program(name)["complete"].asBool());
    }
}

TEST_F(SimRestTest, ProgramIsCompleteOnlyWhenEveryAssetIsStoredWithItsContent)
{
    Store("/program/Show.files/aaa.jpg", "first picture");
    // This file exists, but its content does not match the digest the "mismatched" case gives.
    Store("/program/Show.files/bbb.png", "not what the md5 says");
    struct Case
    {
        const char* name;
        std::string text;
        bool complete;
        std::vector<std::string> missing;
        std::vector<std::string> mismatched;
    };
    // An empty MD5 checks presence only. An asset that is present but has a wrong digest is listed
    // as mismatched. The escaping name's path is reported verbatim as missing rather than
    // resolved. A text that is not JSON is still stored, but marked incomplete.
    const std::vector<Case> cases = {
        {"whole.vsn", ProgramText("Show", {{"aaa.jpg", Md5("first picture")}}), true, {}, {}},
        {"no-md5.vsn", ProgramText("Show", {{"aaa.jpg", ""}}), true, {}, {}},
        {"missing.vsn",
         ProgramText("Show", {{"aaa.jpg", ""}, {"ccc.mp4", ""}}),
         false,
         {"/program/Show.files/ccc.mp4"},
         {}},
        {"mismatched.vsn",
         ProgramText("Show", {{"bbb.png", Md5("the real picture")}}),
         false,
         {},
         {"/program/Show.files/bbb.png"}},
        {"escape.vsn",
         ProgramText("..\\..", {{"x.jpg", ""}}),
         false,
         {".\\..\\...files\\x.jpg"},
         {}},
        {"broken.vsn", "{\"Programs\":", false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Api("POST", std::string("/api/program/") + c.name, c.text).status, 200);
        const Json::Value program = Program(c.name);
        EXPECT_EQ(program["complete"].asBool(), c.complete);
        std::vector<std::string> missing;
        std::vector<std::string> mismatched;
        for (const auto& path : program["missing"]) {
            missing.push_back(path.asString());
        }
        for (const auto& path : program["mismatched"]) {
            mismatched.push_back(path.asString());
        }
        EXPECT_EQ(missing, c.missing);
        EXPECT_EQ(mismatched, c.mismatched);
    }
    // An unparsable program also carries a non-empty error message.
    EXPECT_FALSE(Program("broken.vsn")["error"].asString().empty());
}

TEST_F(SimRestTest, MultipartUploadStoresAssetsBesideTheProgram)
{
    const std::string boundary = "--------------------------283300815043599001326552";
    // Builds one multipart part whose field name and filename are both name.
    auto part = [&](const std::string& name, const std::string& data) {
        return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
               "\"; filename=\"" + name + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
               data + "\r\n";
    };
    // The length 16 is given explicitly because the data contains NUL bytes, which would otherwise
    // end the string early.
    const std::string picture("\x89PNG\r\n\x1a\n\0\0binary", 16);
    // As the factory reset sends its wallpaper: assets without digests.
    std::vector<ProgramItem> items(2);
    // The items have paths but no MD5, so completeness rests on the files being present.
    items[0].path = "/somewhere/a.png";
    items[1].path = "/somewhere/b.jpg";
    const std::string text = CProgramTexts::BuildProgramJson("My Wall", 288, 972, items);
    // The three parts are the program text first, then the two assets, then the closing delimiter.
    const std::string body = part("My%20Wall.vsn", text) + part("a.png", picture) +
                             part("b.jpg", "jpeg bytes") + "--" + boundary + "--\r\n";
    const std::vector<std::string> headers = {"Content-Type: multipart/form-data; boundary=" +
                                              boundary};

    const HttpResult reply =
        Http("POST", sim.Url(kSerial, "/api/program/My%20Wall.vsn"), body, headers);
    EXPECT_EQ(reply.body, "{}\n");
    std::string stored;
    // Assets are stored in the program's encoded ".files" folder next to it.
    CGlobalUtils::ReadFileToString(sim.Stored(kSerial, "/program/My%20Wall.files/a.png"), stored);
    EXPECT_EQ(stored, picture);
    const Json::Value program = Program("My Wall.vsn");
    EXPECT_TRUE(program["complete"].asBool()) << program.toStyledString();
    EXPECT_EQ(program["text"], text);

    const Json::Value entry = sim.Journal(kSerial)[0];
    EXPECT_EQ(entry["body_md5"], Md5(body));
    // substr(14) removes "Content-Type: ", leaving the header's value as the journal records it.
    EXPECT_EQ(entry["headers"]["Content-Type"], headers[0].substr(14));
    ASSERT_EQ(entry["parts"].size(), 3u);
    EXPECT_EQ(entry["parts"][1]["filename"], "a.png");
    EXPECT_EQ(entry["parts"][1]["body_md5"], Md5(picture));

    // Without its closing delimiter the body is refused and nothing is stored.
    const std::string cut = body.substr(0, body.size() - boundary.size() - 10);
    // The cut drops boundary.size() + 10 bytes. That is the closing "--" + boundary + "--\r\n"
    // (boundary + 6) plus "es\r\n" from the last part. The server refuses the body and stores no
    // Cut.vsn.
    EXPECT_EQ(Http("POST", sim.Url(kSerial, "/api/program/Cut.vsn"), cut, headers).status, 400);
    EXPECT_TRUE(Program("Cut.vsn").isNull());
}

TEST_F(SimRestTest, ClearingStorageRemovesProgramsAndUnusedAssetFolders)
{
    Store("/program/Kept.files/a.jpg", "a");
    Store("/program/Orphan.files/b.jpg", "b");
    // Kept.vsn names a.jpg, so Kept.files is in use. Orphan.files is named by no program.
    Api("POST", "/api/program/Kept.vsn", ProgramText("Kept", {{"a.jpg", ""}}));
    Api("PUT", "/api/vsns/sources/lan/vsns/Kept.vsn/activated");

    // clrresunused removes only the asset folders that no program names.
    EXPECT_EQ(Api("DELETE", "/api/clrresunused").body, "{}\n");
    EXPECT_TRUE(CGlobalUtils::PathExists(sim.Stored(kSerial, "/program/Kept.files/a.jpg")));
    EXPECT_FALSE(CGlobalUtils::PathExists(sim.Stored(kSerial, "/program/Orphan.files")));
    EXPECT_EQ(Api("DELETE", "/api/clrcache").body, "{}\n");
    // clrprgms empties the program list and stops the program that was playing.
    EXPECT_EQ(Api("DELETE", "/api/clrprgms").body, "{}\n");

    const Json::Value programs = Get("/api/vsns.json");
    EXPECT_TRUE(programs["contents"][0]["content"].empty());
    EXPECT_EQ(programs["playing"]["name"], "");
    const Json::Value clears = sim.State(kSerial)["clears"];
    // Each clear is counted once per call.
    EXPECT_EQ(clears["clrresunused"], 1);
    EXPECT_EQ(clears["clrcache"], 1);
    EXPECT_EQ(clears["clrprgms"], 1);
}

TEST_F(SimRestTest, JournalRecordsRequestsOfThisDisplayUntilCleared)
{
    Api("PUT", "/api/brightness", "{\"brightness\":12}");
    Api("GET", "/api/vsns.json");
    // Control requests are not journaled, so the journal holds only the two API calls.
    sim.Control(kSerial, "GET", "state"); // control requests are not journaled

    const Json::Value journal = sim.Journal(kSerial);
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0]["proto"], "http");
    EXPECT_EQ(journal[0]["method"], "PUT");
    EXPECT_EQ(journal[0]["path"], "/api/brightness");
    EXPECT_EQ(journal[0]["body"], "{\"brightness\":12}");
    EXPECT_EQ(journal[0]["status"], 200);
    EXPECT_EQ(journal[0]["display"], kSerial);
    // seq grows with each entry, which orders entries across the journal.
    EXPECT_LT(journal[0]["seq"].asUInt64(), journal[1]["seq"].asUInt64());
    EXPECT_EQ(journal[1]["path"], "/api/vsns.json");

    EXPECT_EQ(sim.Control(kSerial, "DELETE", "journal").status, 200);
    EXPECT_TRUE(sim.Journal(kSerial).empty());
}

TEST_F(SimRestTest, ControlRefusesUnknownStateAndFaults)
{
    // A misspelled key and a wrong value type are both refused.
    EXPECT_EQ(sim.Control(kSerial, "PUT", "state", "{\"brightnes\":1}").status, 400);
    EXPECT_EQ(sim.Control(kSerial, "PUT", "state", "{\"brightness\":\"1\"}").status, 400);
    // An unknown fault value is refused, and so is a body that is an array rather than an object.
    EXPECT_EQ(sim.Control(kSerial, "PUT", "faults", "{\"http\":\"down\"}").status, 400);
    EXPECT_EQ(sim.Control(kSerial, "PUT", "faults", "[]").status, 400);
    // A serial that no display has is not found.
    EXPECT_EQ(Http("GET", sim.Url(kSerial, "/_sim/state?serial=NOPE")).status, 404);
}

TEST(SimLegacyTest, LegacyDisplayHasNoSelfDescriptionButItsSerial)
{
    // The legacy display and a normal one run side by side in a single simulator.
    SimRun sim({Display("LTXLEG000A1B", "127.0.0.22", true), Display("LT10002", "127.0.0.23")});
    ASSERT_TRUE(sim.Started());
    EXPECT_EQ(Http("GET", sim.Url("LTXLEG000A1B", "/device_info.html")).status, 404);
    EXPECT_EQ(
        ParsedJson(Http("GET", sim.Url("LTXLEG000A1B", "/api/info.json")).body)["info"]["serialno"],
        "LTXLEG000A1B");
    const Json::Value record =
        ParsedJson(Http("GET", sim.Url("LT10002", "/device_info.html")).body);
    EXPECT_EQ(record["sn"], "LT10002");
    // Without configured record values, a normal display reports 6 ports and height 972.
    EXPECT_EQ(record["port_count"], 6);
    EXPECT_EQ(record["height"], 972);
}

} // namespace
