// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// Runs inside the lab (scripts/lab --sim-config plain-text-sim.json),
// offscreen: displays whose names, model and programs look like markup, shown
// by the main window, the device and group panels, the cascade wizard, the
// identity dialog and the program dialogs. Every widget shows the characters
// as they are, and the picture the names point at is never opened.
#include "core/discovery/DeviceDiscover.h"
#include "core/discovery/DeviceNotice.h"
#include "core/net/TerminalInterface.h"
#include "core/programs/ProgramInterface.h"
#include "gui/common/MessageBox.h"
#include "gui/common/ModalDialog.h"
#include "gui/common/ProgressBarDlg.h"
#include "gui/config/CascadeWizardDlg.h"
#include "gui/config/IdentityDlg.h"
#include "gui/main/LumadeskDlg.h"
#include "gui/programs/ProgramListDlg.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/lab/LabGuiSupport.h"
#include "tests/lab/WindowNotices.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <map>

namespace {

// The picture the names below point at, relative to the working folder, where
// a label that took them for markup would look for it.
constexpr const char* kMarker = "plain-text-marker.png";
// Names the lab gives its displays: the first two displays' names must equal kBold and kImage, and
// the third display's model must equal kModel, so a label that treated them as markup would show
// other text.
const QString kBold = "<b>x</b>";
// When a widget takes this name as rich text, it resolves the relative src against the working
// folder, where initTestCase saves kMarker, so the opening shows up in OpenWatch.
const QString kImage = QStringLiteral("<img src=\"%1\">").arg(kMarker);
const QString kModel = "<b>model</b>";
// Program names become folder names, so these hold no '/'.
const QString kDisplayProgram = QStringLiteral("<img src=%1>").arg(kMarker);
// An unclosed tag, used as a program saved only on this computer.
const QString kLocalProgram = "<i>local";

// Reports every opening of the marker picture.
class OpenWatch
{
public:
    // Opens a non-blocking, close-on-exec inotify descriptor and watches the one path for IN_OPEN
    // events. Either call may fail and leave -1, which Watching reports.
    explicit OpenWatch(const QString& path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          m_watch(inotify_add_watch(m_fd, path.toLocal8Bit().constData(), IN_OPEN))
    {
    }
    // Closing the descriptor also ends the watch on it.
    ~OpenWatch() { ::close(m_fd); }
    // The object owns m_fd, so a copy would close the same descriptor twice.
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // Both the descriptor and the watch must have been created; initTestCase fails the run
    // otherwise.
    bool Watching() const { return m_fd >= 0 && m_watch >= 0; }
    // True when the file was opened since the last call.
    bool Opened() const
    {
        // The kernel writes whole inotify_event records into this buffer, so it is aligned for
        // that struct.
        alignas(inotify_event) char events[4096];
        bool opened = false;
        // The descriptor is non-blocking, so read fails once no events are left. The loop
        // therefore drains every queued event, and each call only reports opens since the previous
        // call.
        while (::read(m_fd, events, sizeof events) > 0) {
            opened = true;
        }
        return opened;
    }

private:
    // Owned inotify descriptor, closed in the destructor.
    int m_fd;
    int m_watch;
};

// A label that shows outside text shows it as it is, and is told it is plain.
void VerifyPlain(const QWidget& window, const char* name, const QString& text)
{
    // Child stops the run with qFatal when no QLabel of that name exists, so a renamed control
    // fails loudly. The format must be Qt::PlainText itself, not AutoText, which would still guess
    // markup.
    const auto* label = Child<QLabel>(window, name);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->textFormat(), Qt::PlainText);
}

// On the name, away from any column that opens a menu.
void ClickRow(QTreeWidget* list, QTreeWidgetItem* row,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Eight pixels into column 0 on the row's vertical centre lands on the name, whatever the
    // column widths.
    const QPoint at(list->columnViewportPosition(0) + 8, list->visualItemRect(row).center().y());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, at);
}

// Clicks the tool button that shows the action, as a user would, instead of triggering the action
// directly.
void ClickAction(CLumadeskDlg& window, const char* action)
{
    auto* toolBar = Child<QToolBar>(window, "toolBar");
    QTest::mouseClick(toolBar->widgetForAction(Child<QAction>(window, action)), Qt::LeftButton);
}

} // namespace

// Shares m_displays, the working folder m_folder and the marker watch across all its tests. init
// and cleanup reset the displays' faults and drain the watch around each test.
class PlainTextLabTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The sim config must give exactly three displays: two with markup-like names and a third
        // with a markup-like model, whose address also carries the control requests.
        m_displays = LabDisplays();
        QVERIFY2(m_displays.size() == 3,
                 "run through scripts/lab --sim-config plain-text-sim.json");
        QCOMPARE(QString::fromStdString(m_displays[0].name), kBold);
        QCOMPARE(QString::fromStdString(m_displays[1].name), kImage);
        // Zero pauses in the terminal and cascade wizard requests keep the lab runs short.
        TerminalTimings timings;
        timings.settlePause = std::chrono::milliseconds(0);
        timings.cardPause = std::chrono::milliseconds(0);
        CTerminalInterface::SetTimings(timings);
        CCascadeWizardDlg::SetRequestPause(std::chrono::milliseconds(0));

        QVERIFY(m_folder.isValid());
        // The marker is saved by a relative name, so the temporary folder must be the current
        // directory before the save.
        QVERIFY(QDir::setCurrent(m_folder.path()));
        QImage marker(4, 4, QImage::Format_RGB32);
        marker.fill(Qt::red);
        QVERIFY(marker.save(kMarker));
        // The watch starts only after the save, so the save's own opening of the file is not
        // reported.
        m_watch = std::make_unique<OpenWatch>(m_folder.filePath(kMarker));
        QVERIFY(m_watch->Watching());
    }

    void init()
    {
        // Earlier tests may have left faults, such as the refused HTTP set in the cascade and
        // program tests.
        for (size_t i = 0; i < m_displays.size(); ++i) {
            QVERIFY(SetFaults(i, "{}"));
        }
        // Discards message boxes recorded before this test, so each test counts only its own.
        CMessageBox::TakeShown();
        // Drains opens left by earlier steps, so cleanup reports only this test's widgets.
        m_watch->Opened();
    }

    void cleanup()
    {
        // Answers queued but never used must not reach a dialog of the next test.
        CModalDialog::DropAnswers();
        for (size_t i = 0; i < m_displays.size(); ++i) {
            SetFaults(i, "{}");
        }
        // Every test ends by checking that nothing opened the marker picture while it ran.
        QVERIFY2(!m_watch->Opened(), "a widget loaded the picture a name points at");
    }

    void mainWindowPanelsAndMessagesShowNamesAsTheyAre()
    {
        CLumadeskDlg window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The sink and the guard are destroyed in reverse order, so the guard unregisters the sink
        // before the sink is destroyed.
        WindowNotices sink(window);
        SetDeviceNoticeSink(&sink);
        auto clearSink = qScopeGuard([] { SetDeviceNoticeSink(nullptr); });
        // One discovery round with a 400 ms reply window, which must let all three displays answer
        // before the list is read.
        DiscoveryTimings timings;
        timings.replyWindow = std::chrono::milliseconds(400);
        timings.cyclePause = std::chrono::milliseconds(0);
        DeviceDiscover discover(timings);
        discover.DiscoverOnce();

        QTreeWidget* list = DeviceList(window);
        for (const LabDisplay& display : m_displays) {
            QTreeWidgetItem* row = RowOf(window, QString::fromStdString(display.serial));
            QVERIFY(row != nullptr);
            QCOMPARE(row->text(0), QString::fromStdString(display.name));
            ClickRow(list, row);
            QCOMPARE(VisiblePanel(window), QStringLiteral("devicePanel"));
            const auto& panel = *Child<QWidget>(window, "devicePanel");
            VerifyPlain(panel, "nameLabel", QString::fromStdString(display.name));
            VerifyPlain(panel, "serialLabel", QString::fromStdString(display.serial));
            VerifyPlain(panel, "modelLabel", row->text(1));
            // Grabbing paints the window offscreen, which is when a rich-text label would load the
            // picture that cleanup checks for.
            window.grab();
        }
        QCOMPARE(RowOf(window, "LTSIM0000003")->text(1), kModel);

        // A cascade of different models: the message lists each model.
        ClickRow(list, RowOf(window, "LTSIM0000001"));
        // A Ctrl-click adds the third display to the first. Their models differ, so the cascade
        // action answers with a message instead of opening the wizard.
        ClickRow(list, RowOf(window, "LTSIM0000003"), Qt::ControlModifier);
        // The answer is queued before the click because the message box is modal and blocks inside
        // ClickAction.
        CMessageBox::SetNextAnswer(QMessageBox::Ok);
        ClickAction(window, "cascadeAction");
        // TakeShown returns and clears the recorded boxes; the list is reused for the group step
        // below.
        QList<CMessageBox::Shown> shown = CMessageBox::TakeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].text.contains("\tLTSIM0000003 : " + kModel + "\n"));
        QCOMPARE(shown[0].format, Qt::PlainText);

        // A group of the first two under a name that looks like markup.
        ClickRow(list, RowOf(window, "LTSIM0000001"));
        ClickRow(list, RowOf(window, "LTSIM0000002"), Qt::ControlModifier);
        // Stands in for the user at the group name dialog: types a markup-like name and accepts.
        CModalDialog::SetNextAnswer([](QDialog& dialog) {
            Child<QLineEdit>(dialog, "nameEdit")->setText("<b>group</b>");
            dialog.accept();
            return dialog.result();
        });
        CMessageBox::SetNextAnswer(QMessageBox::Ok);
        ClickAction(window, "makeGroupAction");
        // Group creation sends display requests, and the success message only comes once they are
        // answered.
        QVERIFY(WaitForRequests(window));
        shown = CMessageBox::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QString("Group created successfully!"));
        const auto groups = list->findItems("<b>group</b>", Qt::MatchExactly, 0);
        QCOMPARE(groups.size(), 1);
        ClickRow(list, groups.front());
        QCOMPARE(VisiblePanel(window), QStringLiteral("groupPanel"));
        const auto& panel = *Child<QWidget>(window, "groupPanel");
        VerifyPlain(panel, "nameLabel", "<b>group</b>");
        auto* members = Child<QTreeWidget>(panel, "memberList");
        QStringList names;
        for (int i = 0; i < members->topLevelItemCount(); ++i) {
            names << members->topLevelItem(i)->text(0);
        }
        // Members are sorted before comparing, so the order in which the panel lists them does not
        // matter.
        names.sort();
        QCOMPARE(names, QStringList({kBold, kImage}));
        window.grab();
    }

    void cascadeWizardTilesAndUnansweredDisplays()
    {
        // Keyed by serial, the first two displays; the third is left out of the cascade.
        std::map<std::string, DeviceItem> displays;
        for (size_t i = 0; i < 2; ++i) {
            displays[m_displays[i].serial] = LabDeviceItem(m_displays[i]);
        }
        // The wizard talks to the displays itself, so each Next click is followed by a wait for
        // its requests.
        CCascadeWizardDlg wizard(displays);
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        // This step fills the tiles with each display's name and serial, numbered from 1.
        QTest::mouseClick(Child<QPushButton>(wizard, "identifyNextButton"), Qt::LeftButton);
        QVERIFY(WaitForRequests(wizard));
        VerifyPlain(wizard, "tileName1", kBold);
        VerifyPlain(wizard, "tileSerial1", QString::fromStdString(m_displays[0].serial));
        VerifyPlain(wizard, "tileName2", kImage);
        VerifyPlain(wizard, "tileSerial2", QString::fromStdString(m_displays[1].serial));
        wizard.grab();

        // The second display takes nothing more: the last step names it.
        QVERIFY(SetFaults(1, R"({"http":"refuse"})"));
        // The second display now refuses HTTP, so the arrange step cannot reach it and the wizard
        // lists it as "name (serial)".
        QTest::mouseClick(Child<QPushButton>(wizard, "arrangeNextButton"), Qt::LeftButton);
        QVERIFY(WaitForRequests(wizard));
        const auto* unanswered = Child<QLabel>(wizard, "unansweredLabel");
        QVERIFY(unanswered->isVisible());
        // The name in this text still looks like an img tag, so a rich-text label would load the
        // marker here.
        QVERIFY(unanswered->text().contains(kImage + " (" +
                                            QString::fromStdString(m_displays[1].serial) + ")"));
        QCOMPARE(unanswered->textFormat(), Qt::PlainText);
        wizard.grab();
        wizard.reject();
    }

    void identityShowsNameAndSerialAsTheyAre()
    {
        // The second display, whose name is kImage.
        DeviceItem device = LabDeviceItem(m_displays[1]);
        CIdentityDlg dialog;
        dialog.SetDevice(&device);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The names are only filled in after the display has answered the identity request.
        QTest::mouseClick(Child<QPushButton>(dialog, "showIdentityButton"), Qt::LeftButton);
        QVERIFY(WaitForRequests(dialog));
        VerifyPlain(dialog, "identityNameLabel", kImage);
        VerifyPlain(dialog, "identitySerialLabel", QString::fromStdString(m_displays[1].serial));
        dialog.grab();
    }

    void programDialogsAndTheirMessages()
    {
        // The first display holds a program whose name looks like markup.
        Json::Value state;
        // Sets the first display's sim state so it holds one LAN program named kDisplayProgram
        // plus ".vsn"; the list shows it without the suffix.
        state["programs"]["lan"][0]["name"] = kDisplayProgram.toStdString() + ".vsn";
        QVERIFY(SimControlPut(m_displays[0].addresses.front(), "state",
                              CGlobalUtils::ToJsonText(state), m_displays[0].serial));
        CProgramListDlg device;
        device.SetDevice(LabDeviceItem(m_displays[0]));
        device.show();
        QVERIFY(QTest::qWaitForWindowExposed(&device));
        QVERIFY(WaitForRequests(device));
        auto* list = Child<QTreeWidget>(device, "programList");
        // MatchExactly on the whole name, so the list must show the tag characters unchanged.
        const auto rows = list->findItems(kDisplayProgram, Qt::MatchExactly, 0);
        QCOMPARE(rows.size(), 1);
        ClickRow(list, rows.front());
        // Pressing OK on a program that exists only on the display gives a message that quotes its
        // name; its answer is queued first because the box is modal.
        CMessageBox::SetNextAnswer(QMessageBox::Ok);
        QTest::mouseClick(Child<QPushButton>(device, "okButton"), Qt::LeftButton);
        const QList<CMessageBox::Shown> shown = CMessageBox::TakeShown();
        QCOMPARE(shown.size(), 1);
        // The name appears in double quotes inside the message, and the message must be plain text
        // as well.
        QVERIFY(shown[0].text.contains("\"" + kDisplayProgram + "\""));
        QCOMPARE(shown[0].format, Qt::PlainText);
        device.grab();
        device.reject();

        // A group upload that one member refuses: the progress names it.
        QTemporaryDir files;
        // A one-picture program kept only on this computer, saved at the size the list shows as
        // "288 x 972".
        QImage picture(96, 324, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QVERIFY(picture.save(files.filePath("a.png")));
        const FileOpResult saved = CProgramInterface::SaveEditedProgram(
            kLocalProgram.toStdString(), 288, 972,
            {{files.filePath("a.png").toStdString(), "", 0, 0, PROGRAM_ITEM_PICTURE}}, "");
        QVERIFY2(saved.Ok(), saved.error.c_str());
        // The second display refuses HTTP during the group upload, so the status names it by its
        // markup-like name.
        QVERIFY(SetFaults(1, R"({"http":"refuse"})"));
        CProgramListDlg group;
        group.SetGroupMembers({LabDeviceItem(m_displays[0]), LabDeviceItem(m_displays[1])});
        group.show();
        QVERIFY(QTest::qWaitForWindowExposed(&group));
        QVERIFY(WaitForRequests(group));
        auto* programs = Child<QTreeWidget>(group, "programList");
        const auto local = programs->findItems(kLocalProgram, Qt::MatchExactly, 0);
        QCOMPARE(local.size(), 1);
        ClickRow(programs, local.front());
        QString status;
        Qt::TextFormat format = Qt::AutoText;
        // The progress dialog runs modally inside the OK click. This answer shows it, waits for
        // the upload to end and records the status label before pressing Close.
        CModalDialog::SetNextAnswer([&](QDialog& dialog) {
            auto& progress = static_cast<CProgressBarDlg&>(dialog);
            progress.show();
            // qWaitFor keeps the event loop running, so the upload's reports still reach the label
            // while this waits.
            if (!QTest::qWaitFor([&progress] { return progress.WorkEnded(); }, 60000)) {
                qWarning("the upload did not end");
            }
            const auto* label = Child<QLabel>(progress, "statusLabel");
            status = label->text();
            format = label->textFormat();
            progress.grab();
            // Closing through the button returns the dialog's own result to the OK click.
            QTest::mouseClick(Child<QPushButton>(progress, "closeButton"), Qt::LeftButton);
            return progress.result();
        });
        QTest::mouseClick(Child<QPushButton>(group, "okButton"), Qt::LeftButton);
        // Only the refusing member is named, with the program's file name.
        QCOMPARE(status, "The upload did not complete. Not uploaded:\n'" + kImage +
                             "': " + kLocalProgram + ".vsn");
        QCOMPARE(format, Qt::PlainText);
        group.reject();
    }

private:
    // Through the third display, which keeps answering whatever the others do.
    bool SetFaults(size_t display, const std::string& faults) const
    {
        // Control requests name the target display by serial. They go through the third display's
        // address because the tests set faults only on the first two.
        return SimControlPut(m_displays[2].addresses.front(), "faults", faults,
                             m_displays[display].serial);
    }

    std::vector<LabDisplay> m_displays;
    QTemporaryDir m_folder;
    std::unique_ptr<OpenWatch> m_watch;
};

QTEST_MAIN(PlainTextLabTest)
#include "PlainTextLabTest.moc"
