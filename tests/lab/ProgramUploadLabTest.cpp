// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/device/DeviceItem.h"
#include "core/net/HttpClient.h"
#include "core/net/TerminalInterface.h"
#include "core/programs/ProgramInterface.h"
#include "core/util/GlobalUtils.h"
#include "gui/common/FileDialog.h"
#include "gui/common/MessageBox.h"
#include "gui/common/ModalDialog.h"
#include "gui/common/ProgressBarDlg.h"
#include "gui/common/RemovableDrives.h"
#include "gui/programs/ProgramEditDlg.h"
#include "gui/programs/ProgramListDlg.h"
#include "gui/programs/UsbDriveSelectDlg.h"
#include "tests/common/FixtureDrives.h"
#include "tests/lab/LabDisplays.h"
#include "tests/lab/LabGuiSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>

namespace {

// One report of the progress dialog's Updated signal.
struct Report
{
    // PROGRESS_CLOSE ends a successful upload and PROGRESS_FINISHED ends one that failed; the
    // tests read both values.
    int value;
    QString text;
};

// Stands in for the user at the next progress dialog: follows its reports
// until the work ends, then closes it as the "Close" button would.
void FollowNextProgress(QList<Report>& reports)
{
    // The lambda keeps a reference to `reports`, so the list must outlive the modal dialog; each
    // caller declares it before opening the program list.
    CModalDialog::SetNextAnswer([&reports](QDialog& dialog) {
        auto& progress = static_cast<CProgressBarDlg&>(dialog);
        // Connected on the dialog itself, so the connection ends with the dialog and later dialogs
        // do not append to a list that is gone.
        QObject::connect(&progress, &CProgressBarDlg::Updated, &progress,
                         [&reports](int value, const QString& text) {
                             reports.append({value, text});
                         });
        // Two minutes without WorkEnded counts as a hang and answers Rejected.
        if (!QTest::qWaitFor([&progress] { return progress.WorkEnded(); }, 120000)) {
            qWarning("the upload did not end");
            return int(QDialog::Rejected);
        }
        // Any result other than Accepted maps to Rejected, so the caller sees only these two
        // values.
        return progress.result() == QDialog::Accepted ? int(QDialog::Accepted)
                                                      : int(QDialog::Rejected);
    });
}

// A 96 by 324 picture of one colour under `name` in `folder`; the returned path is what the
// program items point at.
QString Picture(const QString& folder, const QString& name, QColor colour)
{
    QImage image(96, 324, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = folder + "/" + name;
    // The format is chosen from the extension, so "offer.jpg" is written as a JPEG.
    image.save(path);
    return path;
}

// Takes and clears the recorded message boxes, each as "caption: text".
QStringList ShownTexts()
{
    QStringList texts;
    for (const CMessageBox::Shown& shown : CMessageBox::TakeShown()) {
        texts << shown.caption + ": " + shown.text;
    }
    return texts;
}

// Requires exactly one row of that name and makes it current, as a user's selection would.
void SelectRow(QTreeWidget* list, const QString& name)
{
    const auto rows = list->findItems(name, Qt::MatchExactly, 0);
    QCOMPARE(rows.size(), 1);
    list->setCurrentItem(rows.front());
}

} // namespace

// Keeps the lab displays, their device records and the control address shared by all tests. init
// clears faults, journals and the local program library before each one.
class ProgramUploadLabTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // At least two displays; the six-member tests check for more themselves.
        const std::vector<LabDisplay> lab = LabDisplays();
        QVERIFY2(lab.size() >= 2, "run through scripts/lab --displays 2");
        for (const LabDisplay& display : lab) {
            m_displays.push_back(display);
            m_records.push_back(LabDeviceItem(display));
        }
        // All sim control requests go to the second display's address and name their target by
        // serial. The first display is the one most tests slow down or make refuse.
        m_control = lab[1].addresses.front();
    }

    void init()
    {
        for (const LabDisplay& display : m_displays) {
            // Clears faults and journals, so each test's journal holds only its own requests.
            QVERIFY(SimControlPut(m_control, "faults", "{}", display.serial));
            QVERIFY(ClearSimJournal(m_control, display.serial));
        }
        // Removes the local library, so programs saved by one test never appear in the next one's
        // list.
        CGlobalUtils::DeletePathRecursive(CProgramInterface::GetProgramsFolder());
        // Drains recorded message boxes left over from earlier tests.
        CMessageBox::TakeShown();
    }

    void cleanup()
    {
        for (const LabDisplay& display : m_displays) {
            // Clearing faults and reply delays here stops a slowed or refusing display from
            // affecting the next test; failures are not checked, as the test is already over.
            SimControlPut(m_control, "faults", "{}", display.serial);
            SimControlPut(m_control, "state", R"({"reply_delay_ms":0})", display.serial);
        }
    }

    void deviceModeShowsWhatTheDisplayHolds()
    {
        QTemporaryDir files;
        // "Local" exists only on this computer, "Both" on both sides.
        SaveProgram("Local", {Picture(files.path(), "a.png", Qt::red)});
        SaveProgram("Both", {Picture(files.path(), "b.png", Qt::blue)});
        CTerminalInterface terminal(m_records[0]);
        // Writes program texts straight to the display, without the dialog.
        QVERIFY(terminal.PostProgramText("Both.vsn", "{}"));
        QVERIFY(terminal.PostProgramText("Elsewhere.vsn", "{}"));
        // A name with this prefix is posted too, yet the expected rows below leave it out.
        QVERIFY(terminal.PostProgramText("$SYS$pattern.vsn", "{}"));

        CProgramListDlg dialog;
        dialog.SetDevice(m_records[0]);
        QVERIFY(WaitForRequests(dialog));
        auto* list = dialog.findChild<QTreeWidget*>("programList");
        // In the rows below, column 0 is the name, column 1 the size ("unknown" when this computer
        // holds no files) and column 4 whether the display holds it.
        QCOMPARE(list->columnCount(), 5);
        QStringList rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = list->topLevelItem(i);
            // Rows are joined as "name|size|on display" so that the whole list compares in one
            // step, order included.
            rows << row->text(0) + "|" + row->text(1) + "|" + row->text(4);
        }
        // Library programs come first in library order, then the display-only one. "Both" reads
        // "Yes" and has the saved size.
        QCOMPARE(rows, QStringList(
                           {"Local|288 x 972|No", "Both|288 x 972|Yes", "Elsewhere|unknown|Yes"}));
        auto* ok = dialog.findChild<QPushButton*>("okButton");
        QVERIFY(!ok->isHidden());
        // OK is shown but disabled until a row is selected.
        QVERIFY(!ok->isEnabled());

        // The display's own program can be neither edited nor uploaded.
        QVERIFY(ClearSimJournal(m_control, m_displays[0].serial));
        // The journal was cleared just before, so the checks at the end show whether editing or OK
        // sent anything.
        SelectRow(list, "Elsewhere");
        CMessageBox::SetNextAnswer(QMessageBox::Ok);
        dialog.OnEdit();
        QCOMPARE(ShownTexts(), QStringList({"Lumatile: This program is on the device and there is "
                                            "no image/video on this computer. cannot edit."}));
        CMessageBox::SetNextAnswer(QMessageBox::Ok);
        // OK on a display-only program shows one message and leaves the dialog rejected.
        dialog.OnOk();
        QCOMPARE(ShownTexts().size(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // Neither FTP nor HTTP reached the display, so nothing was uploaded.
        QVERIFY(Journal(0, "ftp").isEmpty());
        QVERIFY(Journal(0, "http").isEmpty());
    }

    void aSlowDisplaysProgramsComeLaterAndAClosedDialogDropsThem()
    {
        // Posts "Elsewhere" before the delay is set, so only the dialog's own requests are slow.
        CTerminalInterface terminal(m_records[0]);
        QVERIFY(terminal.PostProgramText("Elsewhere.vsn", "{}"));
        QVERIFY(ClearSimJournal(m_control, m_displays[0].serial));
        // Every reply from the first display now comes one second late.
        QVERIFY(
            SimControlPut(m_control, "state", R"({"reply_delay_ms":1000})", m_displays[0].serial));
        CProgramListDlg dialog;
        dialog.SetDevice(m_records[0]);
        dialog.show();
        auto* list = Child<QTreeWidget>(dialog, "programList");
        // The list waits while the window answers.
        QVERIFY(IsBusy(list));
        // Right after show the list is busy and still empty; the rows come with the late reply.
        QCOMPARE(list->topLevelItemCount(), 0);
        QVERIFY(WaitForRequests(dialog));
        QVERIFY(!IsBusy(list));
        const auto rows = list->findItems("Elsewhere", Qt::MatchExactly, 0);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.front()->text(1), QString("unknown"));

        // Delete: the message and the new list come once the display has answered.
        SelectRow(list, "Elsewhere");
        // The delete waits for the slow reply, so the list is busy again and no message has shown
        // yet.
        dialog.OnDelete();
        QVERIFY(IsBusy(list));
        QVERIFY(ShownTexts().isEmpty());
        // The answer is queued only after checking that no box has shown, and before waiting,
        // since the message comes when the display answers.
        CMessageBox::SetNextAnswer(QMessageBox::Ok);
        QVERIFY(WaitForRequests(dialog));
        QCOMPARE(ShownTexts(), QStringList({"Lumatile: Program deleted sucessfully!"}));
        QVERIFY(list->findItems("Elsewhere", Qt::MatchExactly, 0).isEmpty());
        // The initial read, the delete, then a second read that rebuilds the list.
        QCOMPARE(Journal(0, "http"), QStringList({"GET /api/vsns.json",
                                                  "DELETE /api/vsns/sources/lan/vsns/Elsewhere.vsn",
                                                  "GET /api/vsns.json"}));

        // Closed while the display has not answered: the read still goes, and
        // its answer finds no dialog.
        QVERIFY(ClearSimJournal(m_control, m_displays[0].serial));
        // Held in a unique_ptr so that it can be destroyed while its read is still on its way.
        auto closing = std::make_unique<CProgramListDlg>();
        closing->SetDevice(m_records[0]);
        closing->show();
        // Close hides the dialog at once, although its read has not been answered.
        QTest::mouseClick(Child<QPushButton>(*closing, "closeButton"), Qt::LeftButton);
        QVERIFY(closing->isHidden());
        closing.reset();
        // The read still reaches the display after the dialog is gone; this polls the journal for
        // up to five seconds.
        QTRY_COMPARE_WITH_TIMEOUT(Journal(0, "http"), QStringList({"GET /api/vsns.json"}), 5000);
        // Waits longer than the one-second delay, so the late answer arrives, with no dialog to
        // take it, before cleanup resets the display.
        QTest::qWait(1500);
    }

    // Delete on a slow display, then Import, which is still enabled: the
    // import holds the library while it reports its files, and the delete's
    // answer comes in the middle of a report and refreshes the list. Both end, and the window
    // answers all the while.
    void deleteThenImportOnASlowDisplayBothEnd()
    {
        QTemporaryDir files;
        // "Old" is the program deleted on the display side; "Fresh" is made, exported to the
        // temporary folder and removed from the library so that Import brings it back.
        SaveProgram("Old", {Picture(files.path(), "old.png", Qt::red)});
        QStringList pictures;
        for (int i = 0; i < 4; ++i) {
            pictures << Picture(files.path(), QString("p%1.png").arg(i), QColor(40 * i, 90, 0));
        }
        SaveProgram("Fresh", pictures);
        // Writes Fresh/Fresh.vsn and its files into files.path(), which CFileDialog later hands to
        // Import.
        QVERIFY(CProgramInterface::ExportProgram("Fresh", files.path().toStdString()).Ok());
        QVERIFY(CProgramInterface::DeleteProgram("Fresh").Ok());

        CProgramListDlg dialog;
        dialog.SetDevice(m_records[0]);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(WaitForRequests(dialog));
        auto* list = Child<QTreeWidget>(dialog, "programList");
        const auto rows = list->findItems("Old", Qt::MatchExactly, 0);
        QCOMPARE(rows.size(), 1);
        // Every HTTP reply of the first display is delayed by 1.5 s, so the delete is still
        // pending when Import starts.
        QVERIFY(
            SimControlPut(m_control, "faults", R"({"http_delay_ms":1500})", m_displays[0].serial));

        // Delete from the row's "Actions" menu; the display answers 1.5 s later.
        PickFromNextPopup("Delete");
        // The click lands in the middle of column 3, the row's actions column. The popup runs its
        // own event loop, so PickFromNextPopup was armed before it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          QPoint(list->columnViewportPosition(3) + list->columnWidth(3) / 2,
                                 list->visualItemRect(rows.front()).center().y()));
        QCOMPARE(list->currentItem(), rows.front());
        // The delete is under way once the dialog's CDeviceRequests is busy; only then does Import
        // start.
        QVERIFY(QTest::qWaitFor([&] { return dialog.findChild<CDeviceRequests*>()->IsBusy(); }));

        // UiTicker checks that the event loop kept running during the import.
        UiTicker ticker;
        bool deleteAnswered = false;
        bool answering = false;
        // Runs inside the import's first progress report. It waits up to 20 s for the delete's
        // answer to drop "Old" from the list, then checks that the window kept answering.
        OnFirstProgressReport([&](CProgressBarDlg&) {
            // Its answer rebuilds the list, which then waits for the library.
            deleteAnswered = QTest::qWaitFor(
                [list] { return list->findItems("Old", Qt::MatchExactly, 0).isEmpty(); }, 20000);
            answering = ticker.TicksGoOn();
        });
        // Import asks for a file through CFileDialog; the exported Fresh.vsn is the answer.
        CFileDialog::SetNextAnswer(files.path() + "/Fresh/Fresh.vsn");
        // Two OKs: one for the delete's message and one for the import's, in the order they show.
        CMessageBox::SetNextAnswer(QMessageBox::Ok);
        CMessageBox::SetNextAnswer(QMessageBox::Ok);
        auto* import = Child<QPushButton>(dialog, "importButton");
        QVERIFY(import->isEnabled());
        QTest::mouseClick(import, Qt::LeftButton);
        QVERIFY(WaitForRequests(dialog));

        QVERIFY(deleteAnswered);
        QVERIFY(answering);
        QCOMPARE(ShownTexts(), QStringList({"Lumatile: Program deleted sucessfully!",
                                            "Lumatile: Program imported sucessfully!"}));
        // The library's rows; the display may hold programs of earlier tests.
        QStringList names;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            // Display-only rows read "unknown" in the size column; the display may still hold
            // programs from earlier tests.
            if (list->topLevelItem(i)->text(1) != "unknown") {
                names << list->topLevelItem(i)->text(0);
            }
        }
        QCOMPARE(names, QStringList({"Fresh"}));
        ProgramInfo fresh;
        QVERIFY(CProgramInterface::FindProgram("Fresh", fresh).Ok());
        QCOMPARE(fresh.items.size(), size_t(4));
    }

    void uploadSendsMissingAssetsAndTheTextThenThePlays()
    {
        QTemporaryDir files;
        const QString red = Picture(files.path(), "red.png", Qt::red);
        const QString blue = Picture(files.path(), "blue.png", Qt::blue);
        // The first upload puts red.png on the display: one STOR.
        SaveProgram("Show", {red});
        QVERIFY(Upload({m_records[0]}, "Show").isEmpty());
        QCOMPARE(Journal(0, "ftp").filter("STOR").size(), 1);

        // Saving with isNew false edits "Show" in place and adds blue.png next to the file already
        // on the display.
        SaveProgram("Show", {red, blue}, false);
        // Clears the journal, so the STOR count below covers only the second upload.
        QVERIFY(ClearSimJournal(m_control, m_displays[0].serial));
        QList<Report> reports;
        CProgramListDlg dialog;
        dialog.SetDevice(m_records[0]);
        QVERIFY(WaitForRequests(dialog));
        SelectRow(dialog.findChild<QTreeWidget*>("programList"), "Show");
        FollowNextProgress(reports);
        dialog.OnOk();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.UploadedProgram(), QString("Show"));
        QCOMPARE(dialog.UploadedTo(), QStringList({QString::fromStdString(m_displays[0].serial)}));

        // Only the new picture goes, then the text.
        ProgramInfo show;
        QVERIFY(CProgramInterface::FindProgram("Show", show).Ok());
        const QStringList stored = Journal(0, "ftp").filter("STOR");
        // Files are stored under the program's ".files" folder as md5 plus extension; items[1] is
        // blue.png, the one not yet on the display.
        QCOMPARE(stored, QStringList({"STOR /program/Show.files/" +
                                      QString::fromStdString(show.items[1].md5) + ".png"}));
        QCOMPARE(Journal(0, "http").filter("POST"), QStringList({"POST /api/program/Show.vsn"}));
        QVERIFY(!reports.isEmpty());
        // A successful upload ends with PROGRESS_CLOSE.
        QCOMPARE(reports.last().value, int(PROGRESS_CLOSE));
        // The count covers both files, although only one was sent this time.
        QVERIFY(std::any_of(reports.begin(), reports.end(),
                            [](const Report& r) { return r.text == "Uploading 2 of 2 files"; }));

        // The panel then activates it, and the display plays it whole.
        CTerminalInterface(m_records[0]).ActivateLanProgram("Show");
        // The display reports what it plays and, per program, whether all its files arrived.
        const Json::Value state = SimControlGet(m_control, "state", m_displays[0].serial);
        QCOMPARE(QString::fromStdString(state["playing"]["name"].asString()), QString("Show.vsn"));
        bool complete = false;
        for (const Json::Value& program : state["programs"]["lan"]) {
            // Any LAN program whose name starts with "Show" sets the flag; the last match wins.
            if (program["name"].asString().starts_with("Show")) {
                complete = program["complete"].asBool();
            }
        }
        QVERIFY(complete);
    }

    void groupUploadNamesEachMemberWithItsOwnCounts()
    {
        QTemporaryDir files;
        SaveProgram("Pair", {Picture(files.path(), "a.png", Qt::red),
                             Picture(files.path(), "b.png", Qt::green)});
        // UploadByHand drives the dialog with mouse clicks, as a user would.
        const GroupUpload upload = UploadByHand({m_records[0], m_records[1]}, "Pair");
        QCOMPARE(upload.listResult, int(QDialog::Accepted));
        QCOMPARE(upload.uploadedTo.size(), 2);

        // Each member's row has its own name and counts, whichever went first.
        for (int member = 0; member < 2; ++member) {
            const QString name = QString::fromStdString(m_records[member].name);
            const QString label = "Uploading to '" + name + "', ";
            // Rows of the progress dialog follow the member order given, however the uploads
            // interleave in time.
            QCOMPARE(upload.rowNames[member], name);
            QCOMPARE(upload.rowTexts[member],
                     QStringList({label + "1 of 2 files", label + "2 of 2 files", "done"}));
        }
    }

    void aDisplaySwitchedOffIsReportedAndLeftOut()
    {
        QTemporaryDir files;
        SaveProgram("Notice", {Picture(files.path(), "a.png", Qt::red)});
        // The first display refuses HTTP, as a display that is switched off would.
        QVERIFY(SimControlPut(m_control, "faults", R"({"http":"refuse"})", m_displays[0].serial));
        QList<Report> reports;
        CProgramListDlg dialog;
        dialog.SetGroupMembers({m_records[0], m_records[1]});
        QVERIFY(WaitForRequests(dialog));
        SelectRow(dialog.findChild<QTreeWidget*>("programList"), "Notice");
        FollowNextProgress(reports);
        dialog.OnOk();

        QVERIFY(!reports.isEmpty());
        // A failed upload ends with PROGRESS_FINISHED, and its text names each left-out member
        // with the files it did not get.
        QCOMPARE(reports.last().value, int(PROGRESS_FINISHED));
        QCOMPARE(reports.last().text, "The upload did not complete. Not uploaded:\n'" +
                                          QString::fromStdString(m_records[0].name) +
                                          "': Notice.vsn");
        // The other member got it, and only it will be activated.
        QCOMPARE(dialog.UploadedTo(), QStringList({QString::fromStdString(m_displays[1].serial)}));
        // The journal holds only the text POST, so group mode did not read the list from this
        // display.
        QCOMPARE(Journal(1, "http"), QStringList({"POST /api/program/Notice.vsn"}));

        // A single display that fails keeps the dialog open with nothing handed back.
        CProgramListDlg single;
        single.SetDevice(m_records[0]);
        QVERIFY(WaitForRequests(single));
        SelectRow(single.findChild<QTreeWidget*>("programList"), "Notice");
        // `reports` is reused and keeps the group upload's reports; only the result and
        // UploadedProgram are checked below.
        FollowNextProgress(reports);
        single.OnOk();
        // A single display that fails leaves the dialog rejected.
        QCOMPARE(single.result(), int(QDialog::Rejected));
        QVERIFY(single.UploadedProgram().isEmpty());
    }

    void aDisplayOnlyRowNamedLikeTheIndexIsDeletedFromTheDisplayOnly()
    {
        QTemporaryDir files;
        SaveProgram("Local", {Picture(files.path(), "a.png", Qt::red)});
        // The library's own index file. A display program named "defs.json" must not touch it.
        const std::string index = CProgramInterface::GetProgramsFolder() + "/defs.json";
        std::string before;
        QVERIFY(CGlobalUtils::ReadFileToString(index, before) > 0);
        CTerminalInterface terminal(m_records[0]);
        // On the display this program lists as "defs.json", the same name as the index.
        QVERIFY(terminal.PostProgramText("defs.json.vsn", "{}"));

        CProgramListDlg dialog;
        dialog.SetDevice(m_records[0]);
        QVERIFY(WaitForRequests(dialog));
        auto* list = dialog.findChild<QTreeWidget*>("programList");
        SelectRow(list, "defs.json");
        // "unknown" shows this is the display-only row, not a library one.
        QCOMPARE(list->currentItem()->text(1), QString("unknown"));
        // Export has nothing on this computer to take from: refused before
        // any folder is asked for.
        CMessageBox::SetNextAnswer(QMessageBox::Ok);
        // Export is refused with a message; no drive or folder dialog is answered here.
        dialog.OnExport();
        QCOMPARE(ShownTexts(),
                 QStringList({"Lumatile: The program \"defs.json\" is only on the device: this "
                              "computer has no files of it to export."}));

        CMessageBox::SetNextAnswer(QMessageBox::Ok);
        dialog.OnDelete();
        QVERIFY(WaitForRequests(dialog));
        QCOMPARE(ShownTexts(), QStringList({"Lumatile: Program deleted sucessfully!"}));
        std::string after;
        CGlobalUtils::ReadFileToString(index, after);
        // The index reads the same before and after, byte for byte, so the delete went to the
        // display only.
        QCOMPARE(after, before);
        QStringList rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            rows << list->topLevelItem(i)->text(0);
        }
        QVERIFY2(!rows.contains("defs.json"), qPrintable(rows.join(", ")));
        QVERIFY2(rows.contains("Local"), qPrintable(rows.join(", ")));
        // Asks the display itself, not the dialog's rows.
        for (const DeviceProgram& program : terminal.ListDevicePrograms()) {
            QVERIFY2(program.shortName != "defs.json", "still on the display");
        }
    }

    void aProgramMissingALibraryFileGoesNowhereAndNamesTheFile()
    {
        QTemporaryDir files;
        SaveProgram("Gap", {Picture(files.path(), "a.png", Qt::red),
                            Picture(files.path(), "b.png", Qt::green)});
        // Removes one file from the library after saving, so "Gap" refers to a picture that is
        // gone.
        QVERIFY(QFile::remove(QString::fromStdString(CProgramInterface::GetProgramsFolder()) +
                              "/Gap/assets/b.png"));
        QList<Report> reports;
        CProgramListDlg dialog;
        dialog.SetGroupMembers({m_records[0], m_records[1]});
        QVERIFY(WaitForRequests(dialog));
        SelectRow(dialog.findChild<QTreeWidget*>("programList"), "Gap");
        FollowNextProgress(reports);
        dialog.OnOk();

        QVERIFY(!reports.isEmpty());
        // Each member is named with the missing file, in member order.
        QCOMPARE(reports.last().value, int(PROGRESS_FINISHED));
        QCOMPARE(reports.last().text, "The upload did not complete. Not uploaded:\n'" +
                                          QString::fromStdString(m_records[0].name) +
                                          "': b.png\n'" +
                                          QString::fromStdString(m_records[1].name) + "': b.png");
        // Nothing to activate anywhere, and nothing was sent.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(dialog.UploadedTo().isEmpty());
        for (int display = 0; display < 2; ++display) {
            // The missing file is found before anything is sent: no STOR and no text POST on
            // either display.
            QVERIFY(Journal(display, "ftp").filter("STOR").isEmpty());
            QVERIFY(Journal(display, "http").filter("POST").isEmpty());
        }
    }

    void aNewUserMakesUploadsAndExportsAProgram()
    {
        QTemporaryDir files;
        // The space in this name is written as "front_window.png" on the drive, as checked at the
        // end.
        const QString first = Picture(files.path(), "front window.png", Qt::darkBlue);
        const QString second = Picture(files.path(), "offer.jpg", Qt::darkRed);
        const QString video = files.path() + "/clip.mp4";
        {
            QFile file(video);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 200000 bytes of filler, read as a video only by its extension.
            file.write(QByteArray(200000, 'v'));
        }

        // Add New in the display's program list, three files, "Save and Upload".
        CProgramListDlg dialog;
        dialog.SetDevice(m_records[0]);
        QVERIFY(WaitForRequests(dialog));
        // Answers are consumed in the order the modal dialogs open: this editor first, then the
        // progress dialog queued by FollowNextProgress below.
        CModalDialog::SetNextAnswer([&](QDialog& shown) {
            auto& editor = static_cast<CProgramEditDlg&>(shown);
            CFileDialog::SetNextAnswer(first);
            editor.OnAddPicture();
            CFileDialog::SetNextAnswer(second);
            editor.OnAddPicture();
            CFileDialog::SetNextAnswer(video);
            editor.OnAddVideo();
            editor.findChild<QLineEdit*>("nameEdit")->setText("Shop Window");
            editor.OnSaveAndUpload();
            return editor.result();
        });
        QList<Report> reports;
        FollowNextProgress(reports);
        CMessageBox::SetNextAnswer(QMessageBox::Ok);
        // Add New opens the editor; "Save and Upload" inside it runs the upload and its message
        // before OnAddNew returns.
        dialog.OnAddNew();
        QCOMPARE(ShownTexts(), QStringList({"info: Program uploaded successfully!"}));
        // The three files each went to the display: two pictures and the video.
        QCOMPARE(Journal(0, "ftp").filter("STOR").size(), 3);
        CTerminalInterface(m_records[0]).ActivateLanProgram("Shop Window");
        const Json::Value state = SimControlGet(m_control, "state", m_displays[0].serial);
        QCOMPARE(QString::fromStdString(state["playing"]["name"].asString()),
                 QString("Shop Window.vsn"));

        // Export to a FAT-formatted drive image and read it back.
        QTemporaryDir work;
        const QString image = work.path() + "/usb.img";
        const QString mountPoint = work.path() + "/LUMAUSB";
        QDir().mkpath(mountPoint);
        const auto run = [](const QString& command) {
            return std::system(command.toLocal8Bit().constData()) == 0;
        };
        // Makes a 16 MB image file and formats it as FAT with the volume label LUMAUSB.
        QVERIFY(run("truncate -s 16M '" + image + "' && mkfs.vfat -n LUMAUSB '" + image +
                    "' >/dev/null"));
        const auto mount = [&] {
            // A loop mount needs root, so FUSE is tried when it fails.
            return run("mount -t vfat -o loop '" + image + "' '" + mountPoint + "' 2>/dev/null") ||
                   run("fusefat -o rw+ '" + image + "' '" + mountPoint + "' 2>/dev/null");
        };
        // Without either mount the test is skipped instead of failed.
        if (!mount()) {
            QSKIP("mounting a FAT image needs root, or FUSE");
        }
        // The drive list comes from this source, so the USB dialog offers only the mount point.
        CRemovableDrives::SetSource([&mountPoint] { return QStringList({mountPoint}); });
        FixtureDrives mounts;
        // FixtureDrives registers the mount point as a mounted drive.
        mounts.Mount(mountPoint.toStdString());
        // Waits for requests that the drive change may have started in the dialog.
        QVERIFY(WaitForRequests(dialog));
        // Clearing first means only "Shop Window" ends up selected.
        dialog.findChild<QTreeWidget*>("programList")->clearSelection();
        SelectRow(dialog.findChild<QTreeWidget*>("programList"), "Shop Window");
        // Picks the first drive in the USB dialog and exports, queuing the OK for the success
        // message that the export shows.
        CModalDialog::SetNextAnswer([](QDialog& shown) {
            shown.findChild<QComboBox*>("driveCombo")->setCurrentIndex(0);
            CMessageBox::SetNextAnswer(QMessageBox::Ok);
            static_cast<CUSBDriveSelectDlg&>(shown).OnExport();
            return shown.result();
        });
        dialog.OnExportToUsb();
        // An empty source ends the override of the drive list.
        CRemovableDrives::SetSource({});
        QCOMPARE(ShownTexts(), QStringList({"Lumatile: Program \"Shop Window\" was sucessfully "
                                            "exported to " +
                                            mountPoint}));
        // Unmounting and mounting again makes the reads below come from the image, not from what
        // the export wrote into the mount.
        QVERIFY(run("umount '" + mountPoint + "'"));
        QVERIFY(mount());
        const QStringList assets =
            QDir(mountPoint + "/Shop%20Window.files").entryList(QDir::Files, QDir::Name);
        QFile xml(mountPoint + "/Shop Window.vsn");
        const bool opened = xml.open(QIODevice::ReadOnly);
        const QByteArray text = xml.readAll();
        xml.close();
        const bool marker = QFile::exists(mountPoint + "/DMBConfig.cfg");
        // Unmounted before the checks, since a failing QVERIFY returns at once and would leave the
        // image mounted.
        run("umount '" + mountPoint + "'");
        QVERIFY(opened);
        QVERIFY(marker);
        // The video keeps its name and the picture's space becomes an underscore; entries are
        // sorted by name.
        QCOMPARE(assets, QStringList({"clip.mp4", "front_window.png", "offer.jpg"}));
        // The text is checked for this entry verbatim, and for the renamed picture.
        QVERIFY(text.contains("<Name>File3</Name><Type>3</Type>"));
        QVERIFY(text.contains("front_window.png"));
    }

    // Six members at once: one silent, one refusing its files. Neither holds
    // up the four others, which get the program whole; the two are named
    // with their reasons.
    void aGroupUploadGoesToAllAtOnceAndNamesTheFailedWithTheirReasons()
    {
        QVERIFY2(m_displays.size() >= 6, "run through scripts/lab --displays 6");
        QTemporaryDir files;
        SaveProgram("Six", {Picture(files.path(), "a.png", Qt::red),
                            Picture(files.path(), "b.png", Qt::green)});
        // Slow links, so that uploads one after another could not overlap.
        for (size_t i = 0; i < 4; ++i) {
            // A 60 ms reply delay on the four good displays means that sending to them one after
            // another would not overlap in time, which the timing check below relies on.
            QVERIFY(SimControlPut(m_control, "state", R"({"reply_delay_ms":60})",
                                  m_displays[i].serial));
        }
        // The fifth display answers nothing and leaves HTTP and FTP hanging.
        QVERIFY(SimControlPut(m_control, "faults", R"({"silent":true,"http":"hang","ftp":"hang"})",
                              m_displays[4].serial));
        // The sixth display answers but refuses the FTP uploads of its files.
        QVERIFY(SimControlPut(m_control, "faults", R"({"ftp_refuse":true})", m_displays[5].serial));
        // Low stall limits let the silent member fail within seconds; the values after the upload
        // are set again at once.
        CHttpClient::SetStallLimits(std::chrono::milliseconds(1000), std::chrono::seconds(1));
        const GroupUpload upload =
            UploadByHand(std::vector<DeviceInfo>(m_records.begin(), m_records.begin() + 6), "Six");
        CHttpClient::SetStallLimits(std::chrono::seconds(10), std::chrono::seconds(20));

        const QString silent = QString::fromStdString(m_records[4].name);
        const QString refusing = QString::fromStdString(m_records[5].name);
        QCOMPARE(upload.finalText, "The upload did not complete. Not uploaded:\n'" + silent +
                                       "': a.png, b.png\n'" + refusing + "': a.png, b.png");
        QStringList words;
        for (const QStringList& texts : upload.rowTexts) {
            // The last text of each row, or empty when a row never changed.
            words << (texts.isEmpty() ? QString() : texts.last());
        }
        QCOMPARE(words,
                 QStringList({"done", "done", "done", "done", "failed: the display does not answer",
                              "failed: not sent: a.png, b.png"}));
        // The list dialog is accepted because four members got the program.
        QCOMPARE(upload.listResult, int(QDialog::Accepted));
        QStringList fine;
        for (size_t i = 0; i < 4; ++i) {
            fine << QString::fromStdString(m_displays[i].serial);
        }
        QCOMPARE(upload.uploadedTo, fine);

        // Every fine member had begun before any of them was sent the text.
        int64_t firstText = std::numeric_limits<int64_t>::max();
        std::vector<int64_t> starts;
        for (size_t i = 0; i < 4; ++i) {
            const Json::Value journal = JournalEntries(m_displays[i]);
            // Each display's first journal entry marks when its upload began.
            starts.push_back(journal[0]["time_ms"].asInt64());
            for (const Json::Value& entry : journal) {
                if (entry["method"].asString() == "POST") {
                    firstText = std::min(firstText, entry["time_ms"].asInt64());
                }
            }
        }
        // The latest start comes before the earliest text POST, so all four were under way at the
        // same time.
        QVERIFY(*std::max_element(starts.begin(), starts.end()) < firstText);

        for (size_t i = 0; i < 6; ++i) {
            const Json::Value programs = StoredPrograms(i, "Six.vsn");
            // Only the four good displays hold "Six.vsn", and each holds it complete.
            QCOMPARE(int(programs.size()), i < 4 ? 1 : 0);
            for (const Json::Value& program : programs) {
                QVERIFY(program["complete"].asBool());
            }
        }
        // The refusing member never got the program text.
        QVERIFY(Journal(5, "http").isEmpty());
    }

    // Two at once (the setting), Cancel while the first two send their
    // files: they stop after the file under way, the others never start, and
    // no display is left a program text whose files did not all arrive.
    void cancelStopsEveryMemberAfterItsFileAndLeavesNoHalfProgram()
    {
        QVERIFY2(m_displays.size() >= 6, "run through scripts/lab --displays 6");
        QTemporaryDir files;
        QStringList pictures;
        for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) {
            pictures << Picture(files.path(), name, Qt::darkCyan);
        }
        SaveProgram("Halt", pictures);
        for (size_t i = 0; i < 6; ++i) {
            QVERIFY(SimControlPut(m_control, "state", R"({"reply_delay_ms":60})",
                                  m_displays[i].serial));
        }
        // Two uploads at a time, so that when Cancel comes the first two are sending and the other
        // four are waiting.
        qputenv("LUMADESK_PARALLEL_UPLOADS", "2");
        // Six members of four files each; whileRunning clicks Cancel once the first row reaches
        // its second file.
        const GroupUpload upload = UploadByHand(
            std::vector<DeviceInfo>(m_records.begin(), m_records.begin() + 6), "Halt",
            [](CProgressBarDlg& progress, const QList<QStringList>& rowTexts) {
                // The first member has its first file on the display.
                if (!QTest::qWaitFor(
                        [&rowTexts] {
                            // `rowTexts` is the live list filled by RowUpdated; qWaitFor runs the
                            // event loop, so it changes during the wait.
                            return !rowTexts[0].isEmpty() &&
                                   rowTexts[0].last().endsWith("2 of 4 files");
                        },
                        60000)) {
                    qWarning("the upload did not come to its second file");
                }
                // Cancel is pressed while the second file of the first member is being sent.
                QTest::mouseClick(Child<QPushButton>(progress, "cancelButton"), Qt::LeftButton);
            });
        // Unset right after, so later tests run with the setting's default.
        qunsetenv("LUMADESK_PARALLEL_UPLOADS");

        QStringList lines;
        for (size_t i = 0; i < 6; ++i) {
            lines << "'" + QString::fromStdString(m_records[i].name) + "': cancelled";
            // Every row, including rows that never started, ends with "cancelled".
            QCOMPARE(upload.rowTexts[int(i)].last(), QString("cancelled"));
        }
        QCOMPARE(upload.finalText,
                 "The upload did not complete. Not uploaded:\n" + lines.join("\n"));
        // With nothing uploaded, the list dialog is rejected.
        QCOMPARE(upload.listResult, int(QDialog::Rejected));
        QVERIFY(upload.uploadedTo.isEmpty());
        for (size_t i = 0; i < 6; ++i) {
            // Counts this display's STOR commands.
            const int stored = int(Journal(i, "ftp").filter("STOR").size());
            // The first had begun its second file when Cancel came; the
            // last four never opened a connection (a session the test before
            // left hanging may still log its end).
            QVERIFY2(i == 0   ? stored >= 2 && stored < 4
                     : i == 1 ? stored < 4
                              : Journal(i, "ftp").filter("CONNECT").isEmpty(),
                     qPrintable(QString("display %1 took %2 files").arg(i).arg(stored)));
            // No display received a program text, so none was left a program with files missing.
            QVERIFY(Journal(i, "http").isEmpty());
            // The sim stores no "Halt.vsn", complete or not, anywhere.
            QCOMPARE(int(StoredPrograms(i, "Halt.vsn").size()), 0);
        }
    }

private:
    // Saves a picture-only program at 288 by 972. isNew false passes the name as the program to
    // replace; true passes an empty one.
    void SaveProgram(const std::string& name, const QStringList& pictures, bool isNew = true)
    {
        std::vector<ProgramItem> items;
        for (const QString& picture : pictures) {
            items.push_back({picture.toStdString(), "", 0, 0, PROGRAM_ITEM_PICTURE});
        }
        // Fails the calling test with the library's error text when the save fails.
        const FileOpResult result =
            CProgramInterface::SaveEditedProgram(name, 288, 972, items, isNew ? "" : name);
        QVERIFY2(result.Ok(), result.error.c_str());
    }

    // Uploads through the dialog; the failures' text, empty when none.
    QString Upload(const std::vector<DeviceInfo>& targets, const QString& name)
    {
        QList<Report> reports;
        CProgramListDlg dialog;
        // One target opens the device mode, more open the group mode.
        if (targets.size() == 1) {
            dialog.SetDevice(targets.front());
        } else {
            dialog.SetGroupMembers(targets);
        }
        if (!WaitForRequests(dialog)) {
            return "the program list did not come";
        }
        const auto rows =
            dialog.findChild<QTreeWidget*>("programList")->findItems(name, Qt::MatchExactly, 0);
        if (rows.isEmpty()) {
            return "no row " + name;
        }
        dialog.findChild<QTreeWidget*>("programList")->setCurrentItem(rows.front());
        FollowNextProgress(reports);
        dialog.OnOk();
        // Empty when no report came or the last one is not PROGRESS_FINISHED (a success ends with
        // PROGRESS_CLOSE); otherwise the finished text that names what failed.
        return reports.isEmpty() || reports.last().value != PROGRESS_FINISHED ? QString()
                                                                              : reports.last().text;
    }

    // What a user saw of a group upload he started with the mouse.
    struct GroupUpload
    {
        // Texts of the progress dialog's "rowName" labels, in findChildren order; rowTexts uses
        // the same index.
        QStringList rowNames;
        // Each row's texts as they changed, empty ones left out.
        QList<QStringList> rowTexts;
        QString finalText;
        // Stays -1 when the list never came or the program had no single row, since UploadByHand
        // returns early then.
        int listResult = -1;
        QStringList uploadedTo;
    };
    using WhileRunning = std::function<void(CProgressBarDlg&, const QList<QStringList>&)>;

    // Opens the program list for the members, clicks the program and "OK",
    // follows the progress dialog (running `whileRunning` in it) to its end
    // and closes it with "Close" when it offers that.
    GroupUpload UploadByHand(const std::vector<DeviceInfo>& members, const QString& name,
                             WhileRunning whileRunning = {})
    {
        // Returned as far as it got, so a caller that compares it sees which step failed.
        GroupUpload upload;
        CProgramListDlg dialog;
        dialog.SetGroupMembers(members);
        dialog.show();
        // Device requests of the group dialog must end before the rows are read.
        if (!QTest::qWaitForWindowExposed(&dialog) || !WaitForRequests(dialog)) {
            return upload;
        }
        auto* list = Child<QTreeWidget>(dialog, "programList");
        const auto rows = list->findItems(name, Qt::MatchExactly, 0);
        if (rows.size() != 1) {
            return upload;
        }
        // A real click on the row's centre selects it, instead of setCurrentItem.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(rows.front()).center());
        CModalDialog::SetNextAnswer([&upload, whileRunning](QDialog& shown) {
            auto& progress = static_cast<CProgressBarDlg&>(shown);
            // One row per member, created before the upload starts; RowUpdated later indexes these
            // lists.
            for (QLabel* label : progress.findChildren<QLabel*>("rowName")) {
                upload.rowNames << label->text();
                upload.rowTexts << QStringList();
            }
            QObject::connect(&progress, &CProgressBarDlg::RowUpdated, &progress,
                             [&upload](int row, int, const QString& text) {
                                 QStringList& texts = upload.rowTexts[row];
                                 // Empty texts and repeats of the last text are left out, so each
                                 // list shows only the steps a user would see change.
                                 if (!text.isEmpty() && (texts.isEmpty() || texts.last() != text)) {
                                     texts << text;
                                 }
                             });
            QObject::connect(&progress, &CProgressBarDlg::Updated, &progress,
                             [&upload](int value, const QString& text) {
                                 // Only PROGRESS_FINISHED carries the failure summary; a success
                                 // leaves finalText empty.
                                 if (value == PROGRESS_FINISHED) {
                                     upload.finalText = text;
                                 }
                             });
            progress.show();
            // Runs while the upload is under way, with the event loop turning only inside its own
            // waits.
            if (whileRunning) {
                whileRunning(progress, upload.rowTexts);
            }
            if (!QTest::qWaitFor([&progress] { return progress.WorkEnded(); }, 120000)) {
                qWarning("the upload did not end");
                return int(QDialog::Rejected);
            }
            // The dialog may have closed itself already; Close is clicked only while it is still
            // shown.
            if (progress.isVisible()) {
                QTest::mouseClick(Child<QPushButton>(progress, "closeButton"), Qt::LeftButton);
            }
            return progress.result();
        });
        // The click blocks until the progress answer above returns, so the result and UploadedTo
        // are final here.
        QTest::mouseClick(Child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
        upload.listResult = dialog.result();
        upload.uploadedTo = dialog.UploadedTo();
        return upload;
    }

    // The display's programs of that file name, complete or not.
    Json::Value StoredPrograms(size_t display, const std::string& fileName) const
    {
        // An empty JSON array when the display holds no such file.
        Json::Value found(Json::arrayValue);
        for (const Json::Value& program :
             SimControlGet(m_control, "programs", m_displays[display].serial)) {
            // Matches the whole file name, ".vsn" included.
            if (program["name"].asString() == fileName) {
                found.append(program);
            }
        }
        return found;
    }

    // "METHOD path" of what the display received over one protocol.
    QStringList Journal(size_t display, const std::string& proto) const
    {
        QStringList requests;
        for (const Json::Value& entry :
             SimControlGet(m_control, "journal", m_displays[display].serial)) {
            if (entry["proto"].asString() == proto) {
                // The path is used as the journal holds it; LabGuiSupport's HttpRequests decodes
                // it instead.
                requests << QString::fromStdString(entry["method"].asString() + " " +
                                                   entry["path"].asString());
            }
        }
        return requests;
    }

    std::vector<LabDisplay> m_displays;
    std::vector<DeviceInfo> m_records;
    // The second display's control address, through which every display is reached by serial.
    std::string m_control;
};

QTEST_MAIN(ProgramUploadLabTest)
#include "ProgramUploadLabTest.moc"
