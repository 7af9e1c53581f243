// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/app/UserFolders.h"
#include "core/device/GroupStore.h"
#include "core/discovery/DeviceNotice.h"
#include "gui/common/MessageBox.h"
#include "gui/common/ModalDialog.h"
#include "gui/config/CascadeWizardDlg.h"
#include "gui/config/GroupConfigDlg.h"
#include "gui/main/LumadeskDlg.h"
#include "tests/gui/GuiTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

namespace {

// Stands in for the user in the name dialog.
void AnswerName(const QString& name, bool confirm = true)
{
    // Answers only the name dialog whose "nameEdit" still holds the default "New Group". Any other
    // dialog gets -1 and is left untouched. The matching one is accepted or rejected as `confirm`
    // says, and its result is returned.
    CModalDialog::SetNextAnswer([name, confirm](QDialog& dialog) {
        auto* edit = dialog.findChild<QLineEdit*>("nameEdit");
        if (edit == nullptr || edit->text() != "New Group") {
            return -1;
        }
        edit->setText(name);
        // accept() and reject() set the dialog's result, so returning result() gives
        // QDialog::Accepted or QDialog::Rejected to match `confirm`.
        confirm ? dialog.accept() : dialog.reject();
        return dialog.result();
    });
}

// Canvas resolution a refresh reads for one serial; Fixture copies it into the row's
// dimensionWidth and dimensionHeight.
struct Canvas
{
    int width;
    int height;
};

// A window listing the displays; its refresh stand-in gives each display the
// canvas a real refresh would read.
class Fixture
{
public:
    explicit Fixture(std::map<std::string, Canvas> canvases = {}) : m_canvases(std::move(canvases))
    {
        m_dialog.SetRefreshQueue([this](DeviceItem& item, int, int) {
            if (const auto found = m_canvases.find(item.sn); found != m_canvases.end()) {
                item.dimensionWidth = found->second.width;
                item.dimensionHeight = found->second.height;
            }
        });
    }

    // The window under test, owned by the fixture and living as long as it.
    CLumadeskDlg& Dialog() { return m_dialog; }

    // Feeds the window a present-display notice, as discovery would. `width` and `height` replace
    // the 288 x 972 that PresentDisplay sets, so "M2" can be given another model and size.
    void Add(const std::string& sn, const std::string& model = "Lumatile1.9", int width = 288,
             int height = 972)
    {
        DeviceInfo record = PresentDisplay(sn, "Panel " + sn, model);
        record.width = width;
        record.height = height;
        m_dialog.OnDeviceNotice(NoticeText(record));
    }

private:
    // Declared before m_dialog, so the map is built before the refresh lambda that reads it is
    // installed and is destroyed only after the dialog.
    std::map<std::string, Canvas> m_canvases;
    CLumadeskDlg m_dialog;
};

// One box reads as "caption: text". Any other count reads as "N boxes", so "0 boxes" in the
// cascade data means no box appeared.
QString ShownText(const QList<CMessageBox::Shown>& shown)
{
    return shown.size() == 1 ? shown[0].caption + ": " + shown[0].text
                             : QStringLiteral("%1 boxes").arg(shown.size());
}

// Every notice sent, as records.
class NoticeRecorder : public IDeviceNoticeSink
{
public:
    // Registers itself as the notice sink for its lifetime and clears the registration when
    // destroyed. Copying is deleted because a copy's destructor would clear the sink while the
    // original still expects notices.
    NoticeRecorder() { SetDeviceNoticeSink(this); }
    ~NoticeRecorder() override { SetDeviceNoticeSink(nullptr); }
    NoticeRecorder(const NoticeRecorder&) = delete;
    NoticeRecorder& operator=(const NoticeRecorder&) = delete;

    // Each notice's JSON is parsed into a GroupItem, so tests can check its serial and its action.
    void OnDeviceNotice(const std::string& jsonText) override
    {
        GroupItem record;
        record.FromJsonText(jsonText);
        notices.push_back(record);
    }

    std::vector<GroupItem> notices;
};

// The store file's raw bytes, compared byte for byte to prove a refused change wrote nothing. A
// file that cannot be opened yields an empty string.
std::string StoreText()
{
    std::ifstream file(CGroupStore::FilePath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Renames the panel's group through its rename dialog, as the user does.
void RenameInPanel(CGroupConfigDlg& panel, const QString& name)
{
    // Selects the whole name before typing, so the typed text replaces it instead of being
    // appended, then accepts.
    CModalDialog::SetNextAnswer([name](QDialog& dialog) {
        auto* edit = dialog.findChild<QLineEdit*>("nameEdit");
        edit->selectAll();
        QTest::keyClicks(edit, name);
        dialog.accept();
        return int(QDialog::Accepted);
    });
    // Queued for any box the rename shows, so no modal box is left waiting.
    CMessageBox::SetNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(panel.findChild<QPushButton*>("renameButton"), Qt::LeftButton);
    // The rename finishes through the panel's requests; waiting until none is busy makes the store
    // and any box visible to the caller.
    QVERIFY(WaitForRequests(panel));
}

} // namespace

class GroupCommandsTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before every test function. It removes the Devices folder so each test
    // starts with no store, and drains boxes shown by earlier tests.
    void init()
    {
        std::filesystem::remove_all(CUserFolders::DevicesFolder());
        CMessageBox::TakeShown();
    }

    // The panel showing a serial the store lacks stores nothing: a change is
    // reported as a group that is gone, and the store keeps what it held,
    // also when it cannot be read at that moment.
    void groupPanelNeverStoresAGroupTheStoreLacks()
    {
        GroupItem lobby;
        lobby.sn = "G1";
        lobby.name = "Lobby";
        lobby.type = DEVICE_TYPE_GROUP;
        lobby.model = "Group";
        QVERIFY(CGroupStore::SaveGroup(lobby));
        const std::string stored = StoreText();
        NoticeRecorder recorder;
        CGroupConfigDlg panel;

        // "G9" is not in the store, which holds only "G1".
        panel.LoadGroup("G9");
        RenameInPanel(panel, "Renamed");
        auto shown = CMessageBox::TakeShown();
        QCOMPARE(shown.size(), qsizetype(1));
        QCOMPARE(shown[0].text,
                 QString("This group is no longer stored, so the change was not kept."));
        QCOMPARE(StoreText(), stored);
        // A refused change must not leave an entry with an empty serial in the store.
        QVERIFY(StoreText().find("\"sn\":\"\"") == std::string::npos);
        QCOMPARE(recorder.notices.size(), size_t(1));
        QCOMPARE(recorder.notices[0].sn, std::string("G9"));
        // The one notice reports the missing group as lost, under the serial the panel showed.
        QCOMPARE(recorder.notices[0].action, int(DEVICE_ACTION_LOST));

        // Shown while the store was fine, renamed while it does not parse.
        panel.LoadGroup("G1");
        // Store text cut off mid-record, so it cannot be parsed when the rename happens.
        const std::string unparsable = "{\"data\":[{\"sn\":\"G1\",\"name\":\"Lob";
        std::ofstream(CGroupStore::FilePath(), std::ios::binary | std::ios::trunc) << unparsable;
        RenameInPanel(panel, "Foyer");
        shown = CMessageBox::TakeShown();
        QCOMPARE(shown.size(), qsizetype(1));
        QCOMPARE(shown[0].caption, QString("Error"));
        QCOMPARE(StoreText(), unparsable);
        // Still one notice: an unreadable store gives an error box but no lost notice.
        QCOMPARE(recorder.notices.size(), size_t(1));

        // Restoring the original bytes lets the same rename succeed, with no box and still exactly
        // one group.
        std::ofstream(CGroupStore::FilePath(), std::ios::binary | std::ios::trunc) << stored;
        RenameInPanel(panel, "Foyer");
        QCOMPARE(CMessageBox::TakeShown().size(), qsizetype(0));
        QCOMPARE(CGroupStore::LoadGroups().at("G1").name, std::string("Foyer"));
        QCOMPARE(CGroupStore::LoadGroups().size(), size_t(1));
    }

    void makingAGroupStoresItAndReplacesTheMembersRows()
    {
        GroupItem existing;
        existing.sn = "G0";
        existing.name = "Old";
        existing.type = DEVICE_TYPE_GROUP;
        existing.model = "Group";
        QVERIFY(CGroupStore::SaveGroup(existing));

        Fixture fixture;
        CLumadeskDlg& dialog = fixture.Dialog();
        for (const char* sn : {"A1", "B2", "C3"}) {
            fixture.Add(sn);
        }
        // A selected group is not nested; members follow the row order.
        SelectRows(dialog, {"C3", "G0", "A1"});
        AnswerName("Lobby");
        CMessageBox::SetNextAnswer(QMessageBox::Ok);
        dialog.OnMakeGroup();
        QVERIFY(WaitForRequests(dialog));

        QCOMPARE(ShownText(CMessageBox::TakeShown()),
                 QStringLiteral("Info: Group created successfully!"));
        const auto groups = CGroupStore::LoadGroups();
        QCOMPARE(groups.size(), 2u);
        QVERIFY(groups.contains("G0"));
        const GroupItem& made = std::find_if(groups.begin(), groups.end(), [](const auto& g) {
                                    return g.first != "G0";
                                })->second;
        // The made group's serial is "G", eight digits, then three two-digit fields joined by
        // underscores.
        QVERIFY(QRegularExpression("^G\\d{8}_\\d\\d_\\d\\d_\\d\\d$")
                    .match(QString::fromStdString(made.sn))
                    .hasMatch());
        QCOMPARE(made.name, std::string("Lobby"));
        QCOMPARE(made.type, int(DEVICE_TYPE_GROUP));
        QCOMPARE(made.model, std::string("Group"));
        QCOMPARE(made.action, int(DEVICE_ACTION_NONE));
        // A new group starts at brightness 20 and colour temperature 6500.
        QCOMPARE(made.brightness, 20);
        QCOMPARE(made.colorTemp, 6500);
        QCOMPARE(made.devices.size(), 2u);
        QCOMPARE(made.devices[0].sn, std::string("A1"));
        QCOMPARE(made.devices[1].sn, std::string("C3"));
        // Members keep the address their display reported, the loopback one PresentDisplay sets.
        QCOMPARE(made.devices[1].ip, std::string("127.0.0.7"));

        // The members' rows are gone, the unselected B2 and the older group stay, and the new
        // group's row is added last.
        QCOMPARE(Rows(dialog), QStringList({"Old|Group|G0", "Panel B2|Lumatile1.9|B2",
                                            "Lobby|Group|" + QString::fromStdString(made.sn)}));
        QCOMPARE(VisiblePanel(dialog), QStringLiteral("startPanel"));

        // Discovery keeps reporting the members: they stay off the list.
        fixture.Add("A1");
        // Three rows as before: A1 is reported again but does not return as a row of its own.
        QCOMPARE(Rows(dialog).size(), 3);
    }

    void cancellingTheNameStoresNothing()
    {
        Fixture fixture;
        fixture.Add("A1");
        fixture.Add("B2");
        SelectRows(fixture.Dialog(), {"A1", "B2"});
        AnswerName("Lobby", false);
        // No wait for requests: a rejected name ends the command before any request is made.
        fixture.Dialog().OnMakeGroup();

        // Not even an empty store file is created.
        QVERIFY(!std::filesystem::exists(CGroupStore::FilePath()));
        QCOMPARE(CMessageBox::TakeShown().size(), 0);
        QCOMPARE(Rows(fixture.Dialog()).size(), 2);
    }

    void aGroupThatCannotBeStoredIsNotMade()
    {
        Fixture fixture;
        fixture.Add("A1");
        fixture.Add("B2");
        // A file where the Devices folder must be: the store cannot be written.
        const std::string devices = CUserFolders::DevicesFolder();
        // The parent folder is created so the blocking file can be written in its place.
        std::filesystem::create_directories(std::filesystem::path(devices).parent_path());
        {
            std::ofstream(devices) << "in the way";
        }

        SelectRows(fixture.Dialog(), {"A1", "B2"});
        AnswerName("Lobby");
        CMessageBox::SetNextAnswer(QMessageBox::Ok);
        fixture.Dialog().OnMakeGroup();
        QVERIFY(WaitForRequests(fixture.Dialog()));

        const auto shown = CMessageBox::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].caption, QStringLiteral("Error"));
        QVERIFY2(shown[0].text.startsWith("The group could not be saved"),
                 qPrintable(shown[0].text));
        QCOMPARE(Rows(fixture.Dialog()),
                 QStringList({"Panel A1|Lumatile1.9|A1", "Panel B2|Lumatile1.9|B2"}));
        // Removing the blocking file lets LoadGroups read an absent folder as no groups.
        std::filesystem::remove(devices);
        QVERIFY(CGroupStore::LoadGroups().empty());
    }

    // The window's group and its panel's rename take the store's rules: a
    // taken name or a listed display's serial is refused and changes nothing.
    void namesAreCheckedWhenAGroupIsMadeOrRenamed()
    {
        GroupItem old;
        old.sn = "G0";
        old.name = "Old";
        old.type = DEVICE_TYPE_GROUP;
        old.model = "Group";
        QVERIFY(CGroupStore::SaveGroup(old));
        Fixture fixture;
        for (const char* sn : {"A1", "B2", "C3"}) {
            fixture.Add(sn);
        }
        const QStringList rows = Rows(fixture.Dialog());
        // Each refused name, paired with its full message. " c3 " is trimmed and still matches
        // serial C3 despite its case. A name of blanks counts as no name.
        const std::pair<const char*, const char*> refused[] = {
            {"Old", "The group was not created: a group named \"Old\" is stored already (G0)."},
            {" c3 ", "The group was not created: \"c3\" is the serial of a display: a group "
                     "cannot be named so."},
            {"  ", "The group was not created: a group needs a name."},
        };
        for (const auto& [name, message] : refused) {
            SelectRows(fixture.Dialog(), {"A1", "B2"});
            AnswerName(name);
            CMessageBox::SetNextAnswer(QMessageBox::Ok);
            fixture.Dialog().OnMakeGroup();
            QVERIFY(WaitForRequests(fixture.Dialog()));
            QCOMPARE(ShownText(CMessageBox::TakeShown()), QStringLiteral("Error: ") + message);
            // Every refusal leaves the list exactly as it was before the loop.
            QCOMPARE(Rows(fixture.Dialog()), rows);
        }
        // Only "G0" is stored after all three refusals.
        QCOMPARE(CGroupStore::LoadGroups().size(), size_t(1));

        CGroupConfigDlg panel;
        panel.LoadGroup("G0");
        RenameInPanel(panel, " ");
        QCOMPARE(ShownText(CMessageBox::TakeShown()),
                 QStringLiteral("Error: The change was not kept: a group needs a name."));
        QCOMPARE(CGroupStore::LoadGroups().at("G0").name, std::string("Old"));
        // Blanks around a name are trimmed before it is stored and shown.
        RenameInPanel(panel, "  Foyer  ");
        QCOMPARE(CMessageBox::TakeShown().size(), 0);
        QCOMPARE(CGroupStore::LoadGroups().at("G0").name, std::string("Foyer"));
        QCOMPARE(panel.findChild<QLabel*>("nameLabel")->text(), QStringLiteral("Foyer"));
    }

    void groupsMadeWithinOneSecondKeepTheirOwnSerials()
    {
        Fixture fixture;
        for (const char* sn : {"A1", "B2", "C3", "D4"}) {
            fixture.Add(sn);
        }
        // The two groups are made back to back; the test expects two groups with distinct serials
        // afterwards.
        for (const auto& [first, second] : {std::pair{"A1", "B2"}, std::pair{"C3", "D4"}}) {
            SelectRows(fixture.Dialog(), {first, second});
            AnswerName(QStringLiteral("Group ") + first);
            CMessageBox::SetNextAnswer(QMessageBox::Ok);
            fixture.Dialog().OnMakeGroup();
            QVERIFY(WaitForRequests(fixture.Dialog()));
        }
        const auto groups = CGroupStore::LoadGroups();
        QCOMPARE(groups.size(), 2u);
        QStringList names;
        for (const auto& [sn, group] : groups) {
            names << QString::fromStdString(group.name);
        }
        names.sort();
        QCOMPARE(names, QStringList({"Group A1", "Group C3"}));
        // Four displays become two groups, so two rows remain.
        QCOMPARE(Rows(fixture.Dialog()).size(), 2);
    }

    void makingAGroupOfFewerThanTwoDisplaysIsRefused()
    {
        QVERIFY(CGroupStore::SaveGroup([] {
            GroupItem group;
            group.sn = "G0";
            group.type = DEVICE_TYPE_GROUP;
            group.model = "Group";
            return group;
        }()));
        Fixture fixture;
        fixture.Add("A1");
        // A single display, a display plus a group, and an empty selection are each refused with
        // the same box. The group is not counted as a display, and no request runs.
        for (auto selection : {std::initializer_list<const char*>{"A1"}, {"A1", "G0"}, {}}) {
            SelectRows(fixture.Dialog(), selection);
            CMessageBox::SetNextAnswer(QMessageBox::Ok);
            fixture.Dialog().OnMakeGroup();
            QCOMPARE(ShownText(CMessageBox::TakeShown()),
                     QStringLiteral("Error: Please select at leat two devices from the device "
                                    "list (hold ctrl to select multiple devices) to make a "
                                    "group."));
        }
        QCOMPARE(CGroupStore::LoadGroups().size(), 1u);
    }

    // The required canvas is the model's size with the width multiplied by the number selected.
    // Two 288 x 972 displays need 576 x 972, so B2's 575 fails on width. Three need 864 x 972, so
    // D4's 971 fails on height. Six need 1728 x 972, which K0 meets exactly. Each refused display
    // is listed in serial order, whatever order it was selected in.
    void cascadeChecksRefuseWithTheirMessages_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("expected");

        // The misspellings are kept because the comparison is against the exact text shown.
        const QString tooFew = "Lumatile: Please select at leat two devices to cascade (hold "
                               "ctrl to select multiple devices)";
        QTest::newRow("one display") << QStringList{"A1"} << tooFew;
        QTest::newRow("one display and a group") << QStringList{"A1", "G0"} << tooFew;
        QTest::newRow("seven displays")
            << QStringList{"A1", "B2", "C3", "D4", "E5", "F6", "M2"}
            << "Lumatile: The maximum supported casecade setting up is 6 pieces. Please select "
               "no more than 6 devices to cascade.";
        QTest::newRow("different models")
            << QStringList{"M2", "A1", "B2"}
            << "Error: To use the cascade wizard, the devices need to be the same model. Your "
               "selected devices are different model:\n\n\tA1 : Lumatile1.9\n\tB2 : "
               "Lumatile1.9\n\tM2 : Lumatile2.5\nPlease select the same models or make the "
               "cascade by setting the content offset in Advanced Settings manually!\n";
        QTest::newRow("canvas too small")
            << QStringList{"B2", "A1"}
            << "Error: To cascade 2 of 288 x 972 Lumatiles, all Lumatiles' canvas resolution "
               "need to be at least 576 x 972. Your selected devices' resolution are:\n\n\tA1 : "
               "576 x 972\n\tB2 : 575 x 1080\n\nPlease restore the devices to factory default "
               "state then restart the cascade wizard.";
        QTest::newRow("canvas not read yet")
            << QStringList{"A1", "Z0"}
            << "Error: To cascade 2 of 288 x 972 Lumatiles, all Lumatiles' canvas resolution "
               "need to be at least 576 x 972. Your selected devices' resolution are:\n\n\tA1 : "
               "576 x 972\n\tZ0 : 0 x 0\n\nPlease restore the devices to factory default state "
               "then restart the cascade wizard.";
        QTest::newRow("canvas too low")
            << QStringList{"A1", "C3", "D4"}
            << "Error: To cascade 3 of 288 x 972 Lumatiles, all Lumatiles' canvas resolution "
               "need to be at least 864 x 972. Your selected devices' resolution are:\n\n\tA1 : "
               "576 x 972\n\tC3 : 1920 x 1080\n\tD4 : 1920 x 971\n\nPlease restore the devices "
               "to factory default state then restart the cascade wizard.";
        // "0 boxes" marks a selection that passes every check and opens the wizard.
        QTest::newRow("checks pass") << QStringList{"C3", "E5"} << QString("0 boxes");
        QTest::newRow("checks pass with six")
            << QStringList{"C3", "E5", "F6", "H8", "J9", "K0"} << QString("0 boxes");
    }

    void cascadeChecksRefuseWithTheirMessages()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, expected);

        QVERIFY(CGroupStore::SaveGroup([] {
            GroupItem group;
            group.sn = "G0";
            group.type = DEVICE_TYPE_GROUP;
            group.model = "Group";
            return group;
        }()));
        // Z0 is listed but has no canvas here, so its refresh leaves it at 0 x 0.
        Fixture fixture({{"A1", {576, 972}},
                         {"B2", {575, 1080}},
                         {"C3", {1920, 1080}},
                         {"D4", {1920, 971}},
                         {"E5", {1920, 1080}},
                         {"F6", {1920, 1080}},
                         {"H8", {1920, 1080}},
                         {"J9", {1920, 1080}},
                         {"K0", {1728, 972}},
                         {"M2", {1920, 1080}}});
        for (const char* sn : {"A1", "B2", "C3", "D4", "E5", "F6", "H8", "J9", "K0", "Z0"}) {
            fixture.Add(sn);
        }
        // M2 is the only display of another model, with its own 320 x 960 size.
        fixture.Add("M2", "Lumatile2.5", 320, 960);

        // The selection is set row by row because the data column is a QStringList, which
        // SelectRows does not take.
        DeviceList(fixture.Dialog())->clearSelection();
        for (const QString& sn : selected) {
            RowOf(fixture.Dialog(), sn)->setSelected(true);
        }
        // Once the checks pass, the wizard opens with the selected displays.
        const bool passes = expected == "0 boxes";
        QStringList wizardGot;
        if (passes) {
            // Only when the checks pass, the wizard's serials are recorded. It is then rejected so
            // the cascade does nothing more.
            CModalDialog::SetNextAnswer([&wizardGot](QDialog& dialog) {
                if (auto* wizard = qobject_cast<CCascadeWizardDlg*>(&dialog)) {
                    for (const auto& [sn, device] : wizard->Devices()) {
                        wizardGot << QString::fromStdString(sn);
                    }
                }
                return int(QDialog::Rejected);
            });
        }
        CMessageBox::SetNextAnswer(QMessageBox::Ok);
        fixture.Dialog().OnCascade();
        QCOMPARE(ShownText(CMessageBox::TakeShown()), expected);
        QStringList sorted = selected;
        sorted.sort();
        // The selection is sorted before comparing because the wizard's devices are read in serial
        // order.
        QCOMPARE(wizardGot, passes ? sorted : QStringList());
        // Neither a refusal nor a rejected wizard may add a group to the store.
        QVERIFY(CGroupStore::LoadGroups().size() == 1);
    }
};

// The moc include is needed because the Q_OBJECT test class is declared in this .cpp file.
QTEST_MAIN(GroupCommandsTest)
#include "GroupCommandsTest.moc"
