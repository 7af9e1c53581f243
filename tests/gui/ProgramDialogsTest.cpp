// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/programs/ProgramInterface.h"
#include "core/util/GlobalUtils.h"
#include "gui/common/FileDialog.h"
#include "gui/common/MessageBox.h"
#include "gui/common/ModalDialog.h"
#include "gui/common/ProgressBarDlg.h"
#include "gui/common/RemovableDrives.h"
#include "gui/config/NetworkResetDrive.h"
#include "gui/programs/ProgramEditDlg.h"
#include "gui/programs/ProgramListDlg.h"
#include "gui/programs/UsbDriveSelectDlg.h"
#include "tests/common/FixtureDrives.h"
#include "tests/common/ForeignStoreLock.h"
#include "tests/gui/GuiTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <set>

namespace {

// Tests the dialogs that manage the program library: the program list with add, import, export and
// delete, the program editor, export to a USB drive, and the network-settings drive. Programs are
// saved through CProgramInterface into the programs folder, which init deletes together with any
// recorded message boxes and file-dialog filters. Every user step is answered ahead of time. File
// pickers take queued paths, message boxes take queued answers and are read back with ShownTexts,
// the next modal dialog runs a callback, and a hook clicks Cancel on a progress dialog. Drives
// come from a temporary folder that CRemovableDrives is told to list. Lists load in the
// background, so tests wait with WaitForRequests before reading them.
std::string ProgramsFolder()
{
    return CProgramInterface::GetProgramsFolder();
}

// Writes a 16x32 image of one colour and returns its path. Different colours give files with
// different MD5s.
QString Picture(const QString& folder, const QString& name, QColor colour)
{
    QImage image(16, 32, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = folder + "/" + name;
    image.save(path);
    return path;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    // Creates any missing parent folders first, so callers can write into new subfolders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Saves a program with a single picture, 288x972 unless given. A failed save fails the test with
// the library's error text.
void SaveProgram(const std::string& name, const QString& picture, int32_t width = 288,
                 int32_t height = 972)
{
    ProgramItem item;
    item.path = picture.toStdString();
    item.type = PROGRAM_ITEM_PICTURE;
    const FileOpResult result =
        CProgramInterface::SaveEditedProgram(name, width, height, {item}, "");
    QVERIFY2(result.Ok(), result.error.c_str());
}

QStringList Column(QTreeWidget* list, int column)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        texts << list->topLevelItem(i)->text(column);
    }
    return texts;
}

void SelectRow(QTreeWidget* list, const QString& name)
{
    // The name must match column 0 exactly, in exactly one row.
    const auto rows = list->findItems(name, Qt::MatchExactly, 0);
    QCOMPARE(rows.size(), 1);
    list->setCurrentItem(rows.front());
}

QStringList ShownTexts()
{
    QStringList texts;
    // Each recorded box becomes "caption: text", for example "Lumatile: Please select a target USB
    // Drive".
    for (const CMessageBox::Shown& shown : CMessageBox::TakeShown()) {
        texts << shown.caption + ": " + shown.text;
    }
    return texts;
}

// Answers the next message boxes with OK.
void ExpectBoxes(int count)
{
    // Queues one Ok for each box a step is expected to show.
    for (int i = 0; i < count; ++i) {
        CMessageBox::SetNextAnswer(QMessageBox::Ok);
    }
}

// Stands in for the user at the next progress dialog of file work: presses
// Cancel at its first report, made before the first file, so the work stops
// before one of the files that follow.
void CancelDuringFirstFile()
{
    OnFirstProgressReport([](CProgressBarDlg& progress) {
        // The Cancel button is found by its object name, cancelButton.
        QTest::mouseClick(progress.findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    });
}

} // namespace

class ProgramDialogsTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Each test starts with an empty library and no boxes or filters left from an earlier one.
        CGlobalUtils::DeletePathRecursive(ProgramsFolder());
        CMessageBox::TakeShown();
        CFileDialog::TakeFilters();
    }

    void mainWindowModeListsTheLibraryWithoutSystemPrograms()
    {
        QTemporaryDir files;
        const QString red = Picture(files.path(), "red.png", Qt::red);
        SaveProgram("Program 1", red);
        SaveProgram("program 7", red, 576);
        SaveProgram("Programs", red);
        // A name starting with "$SYS$" marks a system program, which must not be listed.
        SaveProgram("$SYS$identity", red);

        CProgramListDlg dialog;
        QVERIFY(WaitForRequests(dialog));
        auto* list = dialog.findChild<QTreeWidget*>("programList");
        QCOMPARE(list->columnCount(), 4);
        // OK is hidden when the list is opened from the main window.
        QVERIFY(dialog.findChild<QPushButton*>("okButton")->isHidden());
        QCOMPARE(Column(list, 0), QStringList({"Program 1", "program 7", "Programs"}));
        // Column 1 shows the size as width x height, here "576 x 972".
        QCOMPARE(Column(list, 1).at(1), QString("576 x 972"));
        QCOMPARE(Column(list, 3), QStringList({"Actions", "Actions", "Actions"}));

        // Add New proposes the number after the highest "program N".
        QString proposed;
        CModalDialog::SetNextAnswer([&proposed](QDialog& editor) {
            proposed = editor.findChild<QLineEdit*>("nameEdit")->text();
            return int(QDialog::Rejected);
        });
        dialog.OnAddNew();
        // The highest number is 7, from the lower-case "program 7". "Programs" has no number, so
        // the proposal is Program 8.
        QCOMPARE(proposed, QString("Program 8"));

        CGlobalUtils::DeletePathRecursive(ProgramsFolder());
        // With the library emptied and listed again, the proposal starts over at Program 1.
        dialog.Refresh();
        QVERIFY(WaitForRequests(dialog));
        CModalDialog::SetNextAnswer([&proposed](QDialog& editor) {
            proposed = editor.findChild<QLineEdit*>("nameEdit")->text();
            return int(QDialog::Rejected);
        });
        dialog.OnAddNew();
        QCOMPARE(proposed, QString("Program 1"));
    }

    // Program Management opened from the toolbar while another process holds
    // the library: the window keeps answering and says what it waits for,
    // and the list comes once the library is free.
    void programManagementWaitsForAnotherProcessWithoutFreezing()
    {
        QTemporaryDir files;
        SaveProgram("Show", Picture(files.path(), "a.png", Qt::red));
        // Holds the library's lock file as another process would, so library requests have to
        // wait.
        ForeignStoreLock held(ProgramsFolder() + "/defs.json.lock");
        QVERIFY(held.Held());
        CLumadeskDlg window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Counts UI timer ticks, to show the event loop keeps running during the wait.
        UiTicker ticker;

        QString waiting;
        bool answering = false;
        bool listWaited = false;
        QStringList listed;
        bool progressHidden = false;
        CModalDialog::SetNextAnswer([&](QDialog& shown) {
            auto* progress = shown.findChild<QWidget*>("requestProgress");
            auto* list = shown.findChild<QTreeWidget*>("programList");
            // Waits up to 5 s for the progress line to appear, then reads what it says.
            if (QTest::qWaitFor([&] { return !progress->isHidden(); }, 5000)) {
                waiting = shown.findChild<QLabel*>("requestProgressText")->text();
            }
            // The UI thread goes on running its timers while the library is held.
            answering = ticker.TicksGoOn();
            // A busy list with no rows shows that the listing is still waiting for the lock.
            listWaited = list->property("busy").toInt() > 0 && list->topLevelItemCount() == 0;
            // Releasing the lock lets the waiting listing finish, after which the list and the
            // hidden progress line are checked.
            held.Release();
            if (WaitForRequests(shown)) {
                listed = Column(list, 0);
            }
            progressHidden = progress->isHidden();
            return int(QDialog::Rejected);
        });
        auto* toolBar = window.findChild<QToolBar*>("toolBar");
        // The toolbar click opens Program Management modally, so the callback above runs inside
        // it.
        QTest::mouseClick(
            toolBar->widgetForAction(window.findChild<QAction*>("programManagementAction")),
            Qt::LeftButton);

        QCOMPARE(waiting, QString("another program is changing the library; waiting\u2026"));
        QVERIFY(answering);
        QVERIFY(listWaited);
        QCOMPARE(listed, QStringList({"Show"}));
        QVERIFY(progressHidden);
        // Waiting for the library raised no message box.
        QVERIFY(ShownTexts().isEmpty());
    }

    void importRefusesWhatIsNotANewProgram()
    {
        QTemporaryDir files;
        SaveProgram("Taken", Picture(files.path(), "a.png", Qt::green));
        // The cases are text that is not JSON, no pages, a page without a name, and a file named
        // after a program that already exists.
        WriteFile(files.path() + "/junk.vsn", "not json {");
        WriteFile(files.path() + "/nopages.vsn", R"({"Programs":{"Program":{"Pages":[]}}})");
        WriteFile(files.path() + "/noname.vsn", R"({"Programs":{"Program":{"Pages":[{}]}}})");
        WriteFile(files.path() + "/Taken.vsn",
                  R"({"Programs":{"Program":{"Pages":[{"Name":"other"}]}}})");
        const struct
        {
            const char* file;
            const char* message;
        } cases[] = {
            {"junk.vsn", "The selected file is not a program file."},
            {"nopages.vsn", "The selected program file is empty or in invalid format."},
            {"noname.vsn", "The selected program file is in invalid format."},
            {"Taken.vsn", "The program with the same already exists."},
        };
        CProgramListDlg dialog;
        for (const auto& c : cases) {
            // Each case picks its file and expects exactly one box with its own message.
            CFileDialog::SetNextAnswer(files.path() + "/" + c.file);
            ExpectBoxes(1);
            dialog.OnImport();
            QCOMPARE(ShownTexts(), QStringList({QString("Lumatile: ") + c.message}));
        }
        // The import picker offers only program files.
        QCOMPARE(CFileDialog::TakeFilters().front(), QString("Program File (*.vsn)"));
        std::vector<ProgramInfo> listed;
        QVERIFY(CProgramInterface::ListPrograms(listed).Ok());
        // Only Taken is in the library, so none of the refused files was imported.
        QCOMPARE(listed.size(), size_t(1));

        // A cancelled picker does nothing.
        CFileDialog::SetNextAnswer(QString());
        dialog.OnImport();
        QVERIFY(ShownTexts().isEmpty());
    }

    void exportCopiesTheProgramTextAndAssetsAndImportTakesThemBack()
    {
        QTemporaryDir files;
        QTemporaryDir target;
        // The space in "a b.png" is stored as "a_b.png", as the asset check below shows.
        SaveProgram("Show", Picture(files.path(), "a b.png", Qt::blue));
        CProgramListDlg dialog;
        QVERIFY(WaitForRequests(dialog));
        auto* list = dialog.findChild<QTreeWidget*>("programList");
        SelectRow(list, "Show");
        CFileDialog::SetNextAnswer(target.path());
        ExpectBoxes(1);
        dialog.OnExport();
        // The export makes a folder named after the program inside the chosen folder, holding
        // Show.vsn and an assets folder.
        const QString exported = target.path() + "/Show";
        QCOMPARE(
            ShownTexts(),
            QStringList({"Lumatile: Program \"Show\" was sucessfully exported to " + exported}));
        QVERIFY(QFile::exists(exported + "/Show.vsn"));
        QCOMPARE(QDir(exported + "/assets").entryList(QDir::Files), QStringList({"a_b.png"}));

        // Deleted and imported again from the export.
        ExpectBoxes(1);
        // Delete shows a single box, and once the list reloads it is empty.
        dialog.OnDelete();
        QVERIFY(WaitForRequests(dialog));
        QCOMPARE(ShownTexts(), QStringList({"Lumatile: Program deleted sucessfully!"}));
        QCOMPARE(list->topLevelItemCount(), 0);
        CFileDialog::SetNextAnswer(exported + "/Show.vsn");
        ExpectBoxes(1);
        dialog.OnImport();
        QCOMPARE(ShownTexts(), QStringList({"Lumatile: Program imported sucessfully!"}));
        QVERIFY(WaitForRequests(dialog));
        QCOMPARE(Column(list, 0), QStringList({"Show"}));

        // A folder that cannot be made is reported, not called a success.
        WriteFile(target.path() + "/file", "x");
        SelectRow(list, "Show");
        CFileDialog::SetNextAnswer(target.path() + "/file");
        ExpectBoxes(1);
        dialog.OnExport();
        const QStringList shown = ShownTexts();
        QCOMPARE(shown.size(), 1);
        // Only success is ruled out; the wording of the error is not checked.
        QVERIFY2(!shown.front().contains("sucessfully"), qPrintable(shown.front()));
    }

    void cancelledFileWorkLeavesNothingHalfDone()
    {
        // Files big enough that the copies take a while, each different.
        QTemporaryDir files;
        std::vector<ProgramItem> items;
        for (char c = 'a'; c < 'f'; ++c) {
            const QString video = files.path() + "/" + QChar(c) + ".mp4";
            // 16 << 20 is 16,777,216 bytes, so each video is 16 MiB filled with its own letter, a
            // to e.
            WriteFile(video, QByteArray(16 << 20, c));
            items.push_back({video.toStdString(), "", 0, 0, PROGRAM_ITEM_VIDEO});
        }
        QVERIFY(CProgramInterface::SaveEditedProgram("Big", 288, 972, items, "").Ok());
        std::string index;
        // A copy of the index taken before any cancelled work, to compare at the end.
        QVERIFY(CGlobalUtils::ReadFileToString(ProgramsFolder() + "/defs.json", index) > 0);
        CProgramListDlg dialog;
        QVERIFY(WaitForRequests(dialog));
        auto* list = dialog.findChild<QTreeWidget*>("programList");

        // Export into a folder: it stays empty.
        QTemporaryDir target;
        SelectRow(list, "Big");
        CFileDialog::SetNextAnswer(target.path());
        ExpectBoxes(1);
        // The hook is set before OnExport because the progress dialog appears during that call.
        CancelDuringFirstFile();
        dialog.OnExport();
        QCOMPARE(ShownTexts(), QStringList({"Lumatile: The export was cancelled; \"" +
                                            target.path() + "\" is as it was."}));
        QVERIFY(QDir(target.path()).isEmpty());

        // Import of a copy: no folder, the index as it was.
        CFileDialog::SetNextAnswer(target.path());
        ExpectBoxes(1);
        dialog.OnExport();
        QCOMPARE(ShownTexts().size(), 1);
        // The file name gives the imported program's name. Renaming to Copy keeps the import from
        // being refused as a name already taken.
        QVERIFY(QFile::rename(target.path() + "/Big/Big.vsn", target.path() + "/Big/Copy.vsn"));
        CFileDialog::SetNextAnswer(target.path() + "/Big/Copy.vsn");
        ExpectBoxes(1);
        CancelDuringFirstFile();
        dialog.OnImport();
        QCOMPARE(ShownTexts(),
                 QStringList({"Lumatile: The import was cancelled; nothing was imported."}));
        // The cancelled import left no Copy folder, and the list still holds only Big.
        QVERIFY(!QFile::exists(QString::fromStdString(ProgramsFolder()) + "/Copy"));
        QCOMPARE(Column(list, 0), QStringList({"Big"}));

        // A save of the editor: it stays open, and neither the new program
        // nor the edited one, whose files are all replaced, keeps a copy.
        for (char c = 'f'; c < 'i'; ++c) {
            WriteFile(files.path() + "/" + QChar(c) + ".mp4", QByteArray(16 << 20, c));
        }
        // One pass saves a new program, New; the other edits Big and replaces all its files.
        for (const bool editing : {false, true}) {
            ProgramEditSetup setup;
            setup.name = editing ? "Big" : "New";
            setup.editing = editing;
            CProgramEditDlg editor(nullptr, setup);
            editor.open();
            QVERIFY(WaitForRequests(editor));
            auto* playlist = editor.findChild<QTreeWidget*>("playlist");
            // Removes every playlist entry so that none of Big's files is kept.
            while (playlist->topLevelItemCount() > 0) {
                playlist->setCurrentItem(playlist->topLevelItem(0));
                QTest::mouseClick(editor.findChild<QPushButton*>("removeButton"), Qt::LeftButton);
            }
            for (char c = 'f'; c < 'i'; ++c) {
                CFileDialog::SetNextAnswer(files.path() + "/" + QChar(c) + ".mp4");
                editor.OnAddVideo();
            }
            ExpectBoxes(1);
            CancelDuringFirstFile();
            // Saving with a cancel at the first file must leave the editor open with its message.
            QTest::mouseClick(editor.findChild<QPushButton*>("saveButton"), Qt::LeftButton);
            QCOMPARE(ShownTexts(), QStringList({"Lumatile: The save was cancelled; the program \"" +
                                                setup.name + "\" was not changed."}));
            QVERIFY(editor.isVisible());
        }
        // New was not created, Big keeps its five assets a to e, and the index is byte for byte as
        // before.
        QVERIFY(!QFile::exists(QString::fromStdString(ProgramsFolder()) + "/New"));
        QCOMPARE(
            QDir(QString::fromStdString(ProgramsFolder()) + "/Big/assets").entryList(QDir::Files),
            QStringList({"a.mp4", "b.mp4", "c.mp4", "d.mp4", "e.mp4"}));
        std::string after;
        CGlobalUtils::ReadFileToString(ProgramsFolder() + "/defs.json", after);
        QCOMPARE(after, index);
    }

    void editorOffersTheTargetsSizes()
    {
        ProgramEditSetup setup;
        setup.name = "Program 1";
        // This key selects the target LTX640-1.8.
        setup.targetKey = 1044;
        CProgramEditDlg editor(nullptr, setup);
        auto* target = editor.findChild<QComboBox*>("targetCombo");
        auto* widths = editor.findChild<QComboBox*>("widthCombo");
        auto* heights = editor.findChild<QComboBox*>("heightCombo");
        QCOMPARE(target->currentText(), QString("LTX640-1.8"));
        QStringList offered;
        for (int i = 0; i < widths->count(); ++i) {
            offered << widths->itemText(i);
        }
        // The widths run from 348 to 6 x 348 = 2088, and the target offers a single height, 1044.
        QCOMPARE(offered, QStringList({"348", "696", "1044", "1392", "1740", "2088"}));
        QCOMPARE(heights->count(), 1);
        QCOMPARE(heights->currentText(), QString("1044"));
        // Save stays off while the playlist is empty. Save and Upload is hidden outside device
        // mode.
        QVERIFY(!editor.findChild<QPushButton*>("saveButton")->isEnabled());
        QVERIFY(editor.findChild<QPushButton*>("saveAndUploadButton")->isHidden());
    }

    void editorKeepsTheProgramsWidthAndItemTypes()
    {
        QTemporaryDir files;
        // A one-pixel GIF: a picture whose extension the type cannot come from.
        const QString gif = files.path() + "/anim.gif";
        WriteFile(gif, QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                                  "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00"
                                  "\x01\x00\x00\x02\x02D\x01\x00;",
                                  43));
        // Qt reads the file as an image from its contents.
        QVERIFY(QImageReader(gif).canRead());
        SaveProgram("Wide", gif, 576, 972);

        ProgramEditSetup setup;
        setup.name = "Wide";
        setup.editing = true;
        setup.width = 576;
        setup.height = 972;
        CProgramEditDlg editor(nullptr, setup);
        QVERIFY(WaitForRequests(editor));
        auto* target = editor.findChild<QComboBox*>("targetCombo");
        auto* widths = editor.findChild<QComboBox*>("widthCombo");
        auto* playlist = editor.findChild<QTreeWidget*>("playlist");
        // Width 576 selects LTX560-1.9, where 576 is the second width, index 1.
        QCOMPARE(target->currentText(), QString("LTX560-1.9"));
        QCOMPARE(widths->currentIndex(), 1);
        // The item stays an Image, taken from the stored program.
        QCOMPARE(Column(playlist, 1), QStringList({"Image"}));

        // A target without 576 falls back to its first width; one with it keeps it.
        target->setCurrentIndex(2);
        QCOMPARE(widths->currentText(), QString("348"));
        target->setCurrentIndex(0);
        QCOMPARE(widths->currentText(), QString("576"));
        // Saving with the target at index 3 stores 320 x 960, and the item is still a picture.
        target->setCurrentIndex(3);
        editor.OnSave();
        QCOMPARE(editor.result(), int(QDialog::Accepted));
        ProgramInfo saved;
        QVERIFY(CProgramInterface::FindProgram("Wide", saved).Ok());
        QCOMPARE(saved.width, 320);
        QCOMPARE(saved.height, 960);
        QCOMPARE(saved.items.size(), size_t(1));
        QCOMPARE(saved.items[0].type, int32_t(PROGRAM_ITEM_PICTURE));
    }

    void editorStoresFilesUnderDistinctNames()
    {
        QTemporaryDir files;
        QDir(files.path()).mkpath("one");
        QDir(files.path()).mkpath("two");
        const QString first = Picture(files.path() + "/one", "holiday photo.jpg", Qt::red);
        const QString second = Picture(files.path() + "/two", "holiday photo.jpg", Qt::blue);
        // Replacing the space gives the first two the same stored name as the third, so names must
        // be told apart.
        const QString third = Picture(files.path() + "/two", "holiday_photo.jpg", Qt::green);
        const QString text = files.path() + "/notes.png";
        // notes.png holds text, not an image, so adding it is refused with a box that names it.
        WriteFile(text, "just some text");

        ProgramEditSetup setup;
        setup.name = "Holiday";
        CProgramEditDlg editor(nullptr, setup);
        // Four paths are queued for the four adds below. The one refusal is the only expected box.
        for (const QString& file : {first, second, third, text}) {
            CFileDialog::SetNextAnswer(file);
        }
        ExpectBoxes(1);
        for (int i = 0; i < 4; ++i) {
            editor.OnAddPicture();
        }
        const QStringList refused = ShownTexts();
        QCOMPARE(refused.size(), 1);
        QVERIFY2(refused.front().contains("notes.png"), qPrintable(refused.front()));
        // The playlist shows each file's own name, spaces included.
        QCOMPARE(Column(editor.findChild<QTreeWidget*>("playlist"), 0),
                 QStringList({"holiday photo.jpg", "holiday photo.jpg", "holiday_photo.jpg"}));
        editor.OnSave();
        QCOMPARE(editor.result(), int(QDialog::Accepted));

        ProgramInfo saved;
        QVERIFY(CProgramInterface::FindProgram("Holiday", saved).Ok());
        QCOMPARE(saved.items.size(), size_t(3));
        const std::string assets = ProgramsFolder() + "/Holiday/assets/";
        // The first file is stored as holiday_photo.jpg. The others get other names, as the three
        // distinct names below show, and each asset's MD5 matches its source in order.
        QCOMPARE(QString::fromStdString(saved.items[0].path), QString("holiday_photo.jpg"));
        QCOMPARE(saved.items[0].md5, CGlobalUtils::Md5OfFile(first.toStdString()));
        QCOMPARE(saved.items[1].md5, CGlobalUtils::Md5OfFile(second.toStdString()));
        QCOMPARE(saved.items[2].md5, CGlobalUtils::Md5OfFile(third.toStdString()));
        std::set<std::string> names;
        for (const ProgramItem& item : saved.items) {
            names.insert(item.path);
            QCOMPARE(CGlobalUtils::Md5OfFile(assets + item.path), item.md5);
        }
        QCOMPARE(names.size(), size_t(3));
    }

    void refusedSaveKeepsTheEditorOpenAndRequestsNoUpload()
    {
        QTemporaryDir files;
        const QString red = Picture(files.path(), "red.png", Qt::red);
        SaveProgram("Taken", red);
        ProgramEditSetup setup;
        setup.name = "Taken";
        // Device mode shows Save and Upload, which is enabled once the playlist has an item.
        setup.deviceMode = true;
        CProgramEditDlg editor(nullptr, setup);
        editor.open();
        CFileDialog::SetNextAnswer(red);
        editor.OnAddPicture();
        QVERIFY(editor.findChild<QPushButton*>("saveAndUploadButton")->isEnabled());

        ExpectBoxes(1);
        editor.OnSaveAndUpload();
        // The name Taken is already used, so the save is refused, the editor stays open and no
        // upload is requested.
        QCOMPARE(
            ShownTexts(),
            QStringList({"Lumatile: Program Name is already taken, Please use a different name."}));
        QVERIFY(editor.isVisible());
        QVERIFY(!editor.UploadRequested());

        // A name of only spaces counts as empty.
        editor.findChild<QLineEdit*>("nameEdit")->setText("   ");
        ExpectBoxes(1);
        editor.OnSaveAndUpload();
        QCOMPARE(ShownTexts(), QStringList({"Lumatile: Program Name cannot be empty."}));
        QVERIFY(editor.isVisible());

        // The name is trimmed to "Fresh". The editor closes and asks for an upload.
        editor.findChild<QLineEdit*>("nameEdit")->setText("  Fresh ");
        editor.OnSaveAndUpload();
        QVERIFY(!editor.isVisible());
        QVERIFY(editor.UploadRequested());
        QCOMPARE(editor.Name(), QString("Fresh"));
    }

    // Editing Alpha and saving it as Beta must not replace Beta: the save is
    // refused and the editor stays open; a free name makes a second program.
    void renamingOntoAnotherProgramIsRefusedAndKeepsTheEditorOpen()
    {
        QTemporaryDir files;
        const QString red = Picture(files.path(), "red.png", Qt::red);
        const QString blue = Picture(files.path(), "blue.png", Qt::blue);
        SaveProgram("Alpha", red);
        SaveProgram("Beta", blue);
        ProgramEditSetup setup;
        setup.name = "Alpha";
        setup.editing = true;
        setup.width = 288;
        setup.height = 972;
        CProgramEditDlg editor(nullptr, setup);
        editor.open();
        QVERIFY(WaitForRequests(editor));
        auto* name = editor.findChild<QLineEdit*>("nameEdit");
        auto* save = editor.findChild<QPushButton*>("saveButton");

        // Selecting everything first makes the typed text replace the old name.
        name->selectAll();
        QTest::keyClicks(name, "Beta");
        ExpectBoxes(1);
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(ShownTexts(),
                 QStringList({"Lumatile: The program with the same already exists."}));
        QVERIFY(editor.isVisible());
        ProgramInfo beta;
        // Beta is untouched: it still has blue.png with blue's contents.
        QVERIFY(CProgramInterface::FindProgram("Beta", beta).Ok());
        QCOMPARE(beta.items.size(), size_t(1));
        QCOMPARE(beta.items[0].path, std::string("blue.png"));
        QCOMPARE(CGlobalUtils::Md5OfFile(ProgramsFolder() + "/Beta/assets/blue.png"),
                 CGlobalUtils::Md5OfFile(blue.toStdString()));

        name->selectAll();
        QTest::keyClicks(name, "Gamma");
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(!editor.isVisible());
        QCOMPARE(editor.Name(), QString("Gamma"));
        std::vector<ProgramInfo> programs;
        QVERIFY(CProgramInterface::ListPrograms(programs).Ok());
        // Alpha, Beta and Gamma exist. Gamma is a new program with Alpha's picture, and Alpha is
        // unchanged.
        QCOMPARE(programs.size(), size_t(3));
        for (const char* program : {"Alpha", "Gamma"}) {
            QCOMPARE(CGlobalUtils::Md5OfFile(ProgramsFolder() + "/" + program + "/assets/red.png"),
                     CGlobalUtils::Md5OfFile(red.toStdString()));
        }
    }

    void usbExportWritesTheDriveOrSaysWhyNot()
    {
        QTemporaryDir files;
        QTemporaryDir drive;
        // Mounts the temporary folder as a drive for the export.
        FixtureDrives mounts;
        mounts.Mount(drive.path().toStdString());
        SaveProgram("My Show", Picture(files.path(), "a.png", Qt::red));
        // Makes the temporary folder the only removable drive listed. The source is reset at the
        // end of the test.
        CRemovableDrives::SetSource([&drive] { return QStringList({drive.path()}); });

        {
            CUSBDriveSelectDlg dialog(nullptr, "My Show");
            auto* drives = dialog.findChild<QComboBox*>("driveCombo");
            QCOMPARE(drives->count(), 1);
            // No drive is preselected, so the first export is refused.
            QCOMPARE(drives->currentIndex(), -1);
            ExpectBoxes(1);
            dialog.OnExport();
            QCOMPARE(ShownTexts(), QStringList({"Lumatile: Please select a target USB Drive"}));
            drives->setCurrentIndex(0);
            ExpectBoxes(1);
            dialog.OnExport();
            QCOMPARE(ShownTexts(), QStringList({"Lumatile: Program \"My Show\" was sucessfully "
                                                "exported to " +
                                                drive.path()}));
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QVERIFY(QFile::exists(drive.path() + "/My Show.vsn"));
            QVERIFY(QFile::exists(drive.path() + "/DMBConfig.cfg"));
            // The space in the name is written as %20 in the files folder, which holds the one
            // asset.
            QCOMPARE(QDir(drive.path() + "/My%20Show.files").entryList(QDir::Files).size(), 1);
        }
        {
            // The drive went away after the list was filled.
            CUSBDriveSelectDlg dialog(nullptr, "My Show");
            dialog.findChild<QComboBox*>("driveCombo")->setCurrentIndex(0);
            // The drive is unmounted and deleted after it was chosen, so the export must fail.
            mounts.Unmount(drive.path().toStdString());
            drive.remove();
            ExpectBoxes(1);
            dialog.OnExport();
            const QStringList shown = ShownTexts();
            QCOMPARE(shown.size(), 1);
            QVERIFY2(!shown.front().contains("sucessfully"), qPrintable(shown.front()));
            QVERIFY(dialog.result() != int(QDialog::Accepted));
        }
        CRemovableDrives::SetSource({});
    }

    void networkDriveValidatesInOrderThenWrites()
    {
        QTemporaryDir drive;
        FixtureDrives mounts;
        mounts.Mount(drive.path().toStdString());
        CRemovableDrives::SetSource([&drive] { return QStringList({drive.path()}); });
        CNetworkResetDrive dialog;
        // The drive list was filled when the dialog was built, so the source can be reset at once.
        CRemovableDrives::SetSource({});
        QVERIFY(dialog.findChild<QRadioButton*>("hotspotRadio")->isChecked());
        auto* ssid = dialog.findChild<QLineEdit*>("ssidEdit");
        auto* password = dialog.findChild<QLineEdit*>("passwordEdit");
        auto* drives = dialog.findChild<QComboBox*>("driveCombo");
        QCOMPARE(drives->currentIndex(), -1);

        // The cases follow the order of the checks: SSID or password empty, password shorter than
        // 8, no drive chosen, then success. Each case fixes one problem.
        const struct
        {
            const char* ssid;
            const char* password;
            int drive;
            QString message;
        } cases[] = {
            {"", "12345678", 0, "Please enter SSID and Password"},
            {"Hall", "", 0, "Please enter SSID and Password"},
            {"Hall", "1234567", 0, "Password has to be at least 8 characters"},
            {"Hall", "12345678", -1, "Please select a target USB Drive"},
            {"Hall", "12345678", 0,
             "Network settings has been sucessfully written to Drive \"" + drive.path() +
                 "\", \nplugging this USB drive to an Lumatile will set its network to the "
                 "specified settings."},
        };
        for (const auto& c : cases) {
            ssid->setText(c.ssid);
            password->setText(c.password);
            drives->setCurrentIndex(c.drive);
            ExpectBoxes(1);
            dialog.OnCreate();
            QCOMPARE(ShownTexts(), QStringList({"Lumatile: " + c.message}));
        }
        QFile written(drive.path() + "/config.txt");
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The second line holds the SSID. Lines end in CRLF, so splitting on '\n' leaves the '\r'.
        QCOMPARE(written.readAll().split('\n').at(1), QByteArray("wifi.ap.ssid = Hall\r"));

        // A drive gone since the list was filled is reported.
        mounts.Unmount(drive.path().toStdString());
        drive.remove();
        ExpectBoxes(1);
        dialog.OnCreate();
        const QStringList shown = ShownTexts();
        QCOMPARE(shown.size(), 1);
        // Only success is ruled out; the wording of the error is not checked.
        QVERIFY2(!shown.front().contains("sucessfully"), qPrintable(shown.front()));
    }
};

QTEST_MAIN(ProgramDialogsTest)
#include "ProgramDialogsTest.moc"
