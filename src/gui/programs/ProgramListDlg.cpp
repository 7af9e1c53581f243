// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/programs/ProgramListDlg.h"

#include "core/net/TerminalInterface.h"
#include "core/net/UploadProgress.h"
#include "core/programs/ProgramInterface.h"
#include "core/util/GlobalUtils.h"
#include "gui/common/DeviceRequests.h"
#include "gui/common/FileDialog.h"
#include "gui/common/FileWork.h"
#include "gui/common/MessageBox.h"
#include "gui/common/ModalDialog.h"
#include "gui/common/ProgressBarDlg.h"
#include "gui/common/RequestProgress.h"
#include "gui/common/Settings.h"
#include "gui/programs/ProgramEditDlg.h"
#include "gui/programs/UsbDriveSelectDlg.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace {

// Resolution text of a row known only from the display. OnEdit, OnDelete, OnExport and OnOk
// compare the Resolution column with this value to tell such rows from programs stored on this
// computer.
const QString kUnknown = "unknown";

// Turns Qt text into the UTF-8 std::string used for the core calls, the file paths and the name
// keys in ShowDevicePrograms.
std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// Reports the bytes of the current file as a percentage with "i of n files".
class UploadReporter : public IUploadProgress
{
public:
    // The sink is only borrowed and must outlive the reporter. The label starts every text the
    // reporter sends.
    UploadReporter(IProgressSink* sink, std::string label) : m_sink(sink), m_label(std::move(label))
    {
    }

    // The index is zero-based and is shown plus one. It takes effect with the next ReportProgress,
    // which also reports again when only the file changed.
    void SetCurrentFile(int index, int count) override
    {
        m_index = index;
        m_count = count;
    }

    // The percentage is sent divided by one hundredth of total. For example, total 250000 and sent
    // 62500 give 62500 / 2500 = 25. A total under 100 bytes makes the hundredth 0 and reports 100
    // rather than dividing by zero. A finished file always reports 100, and the result is capped
    // at 100.
    void ReportProgress(int64_t total, int64_t sent) override
    {
        const int64_t hundredth = total / 100;
        const int percent = static_cast<int>(
            hundredth == 0 || sent == total ? 100 : std::min<int64_t>(sent / hundredth, 100));
        // A report waits for the UI thread: one per chunk from each of several
        // displays at once would keep it busy showing what it already shows.
        if (percent == m_shownPercent && m_index == m_shownIndex) {
            return;
        }
        m_shownPercent = percent;
        m_shownIndex = m_index;
        // With the label "Uploading ", index 0 and count 3, the text reads "Uploading 1 of 3
        // files".
        m_sink->ReportProgress(percent, m_label + std::to_string(m_index + 1) + " of " +
                                            std::to_string(m_count) + " files");
    }

private:
    IProgressSink* m_sink;
    std::string m_label;
    int m_index = 0;
    int m_count = 0;
    // Starting at -1 lets the first report through, because no real percentage or index matches
    // it.
    int m_shownPercent = -1;
    int m_shownIndex = -1;
};

} // namespace

// m_requests carries the listing and deleting, and its progress line sits under the list. Uploads
// go through m_uploads, which no widget shows. OK stays hidden until SetDevice or SetGroupMembers
// gives the dialog a target. The closing Refresh lists only the library, because no target is
// known yet.
CProgramListDlg::CProgramListDlg(QWidget* parent)
    : QDialog(parent), m_list(new QTreeWidget(this)), m_requests(new CDeviceRequests(this)),
      m_uploads(new CDeviceRequests(this)), m_ok(new QPushButton("OK", this))
{
    setObjectName("programListDialog");
    setWindowTitle("Programs");
    m_list->setObjectName("programList");
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHeaderLabels({"Name", "Resolution", "Size", "Actions"});
    m_list->setColumnWidth(COLUMN_NAME, 180);
    m_list->setColumnWidth(COLUMN_RESOLUTION, 80);
    m_list->setColumnWidth(COLUMN_SIZE, 80);
    m_list->setColumnWidth(COLUMN_ACTIONS, 80);
    m_list->headerItem()->setTextAlignment(COLUMN_SIZE, Qt::AlignRight | Qt::AlignVCenter);
    m_list->headerItem()->setTextAlignment(COLUMN_ACTIONS, Qt::AlignCenter);

    m_ok->setObjectName("okButton");
    m_ok->hide();
    auto* close = new QPushButton("Close", this);
    close->setObjectName("closeButton");
    auto* import = new QPushButton("Import", this);
    import->setObjectName("importButton");
    auto* addNew = new QPushButton("Add New", this);
    addNew->setObjectName("addNewButton");
    // A QDialog makes push buttons auto-default. Turning that off keeps Enter from pressing OK or
    // Close.
    for (QPushButton* button : {m_ok, close, import, addNew}) {
        button->setAutoDefault(false);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(import);
    buttons->addWidget(addNew);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    // The progress line watches m_requests only, so it shows listing and deleting but not uploads.
    layout->addWidget(new CRequestProgress(m_requests, this));
    layout->addLayout(buttons);
    setMinimumSize(600, 360);

    connect(m_ok, &QPushButton::clicked, this, &CProgramListDlg::OnOk);
    connect(close, &QPushButton::clicked, this, &CProgramListDlg::reject);
    connect(import, &QPushButton::clicked, this, &CProgramListDlg::OnImport);
    connect(addNew, &QPushButton::clicked, this, &CProgramListDlg::OnAddNew);
    // Clicking a row also selects it, so the menu opened from the Actions cell acts on the clicked
    // row through SelectedRow.
    connect(m_list, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem*, int column) {
        m_ok->setEnabled(true);
        if (column == COLUMN_ACTIONS) {
            PopupRowMenu(QCursor::pos());
        }
    });
    connect(m_list, &QTreeWidget::itemSelectionChanged, this,
            [this] { m_ok->setEnabled(m_list->selectedItems().size() == 1); });

    Refresh();
}

// Targets one display. The extra "On Device" column appears, and OK waits for a selection. Refresh
// runs again so that the display's own listing marks the rows.
void CProgramListDlg::SetDevice(const DeviceInfo& device)
{
    m_targets = {{device.sn, device.name, device.ip}};
    m_groupUpload = false;
    m_targetHeight = device.height;
    m_list->setHeaderLabels({"Name", "Resolution", "Size", "Actions", "On Device"});
    m_ok->show();
    m_ok->setEnabled(false);
    Refresh();
}

// Targets every member for a group upload. A new program defaults to the first member's height, or
// 0 for an empty group. In group mode Refresh asks no display, so each row keeps "No" on device.
void CProgramListDlg::SetGroupMembers(const std::vector<DeviceInfo>& members)
{
    m_targets.clear();
    for (const DeviceInfo& member : members) {
        m_targets.push_back({member.sn, member.name, member.ip});
    }
    m_groupUpload = true;
    m_targetHeight = members.empty() ? 0 : members.front().height;
    m_list->setHeaderLabels({"Name", "Resolution", "Size", "Actions", "On Device"});
    m_ok->show();
    m_ok->setEnabled(false);
    Refresh();
}

// The On Device cell is filled only in device mode, since the column exists only then.
QTreeWidgetItem* CProgramListDlg::AddRow(const QString& name, const QString& resolution,
                                         int64_t size, const QString& onDevice)
{
    auto* row = new QTreeWidgetItem(m_list);
    row->setText(COLUMN_NAME, name);
    row->setText(COLUMN_RESOLUTION, resolution);
    row->setText(COLUMN_SIZE, QString::fromStdString(CGlobalUtils::FormatSizeKB(size)));
    row->setTextAlignment(COLUMN_SIZE, Qt::AlignRight | Qt::AlignVCenter);
    row->setText(COLUMN_ACTIONS, "Actions");
    row->setTextAlignment(COLUMN_ACTIONS, Qt::AlignCenter);
    if (DeviceMode()) {
        row->setText(COLUMN_ON_DEVICE, onDevice);
    }
    return row;
}

// Reads the first target, so at least one must be set. Only the serial number and the address are
// copied.
DeviceInfo CProgramListDlg::TargetDevice() const
{
    DeviceInfo device;
    device.sn = m_targets.front().sn;
    device.ip = m_targets.front().ip;
    return device;
}

// Each call takes a new generation number, and answers from older calls are dropped. The shared
// Reading lets either answer come first. For example, if the display answers before the library,
// its list waits in onDevice until the library's rows exist.
void CProgramListDlg::Refresh()
{
    const int refresh = ++m_refreshes;
    m_list->clear();
    // The library and the display answer on lanes of their own; the
    // display's marks wait for the library's rows.
    struct Reading
    {
        bool libraryShown = false;
        std::optional<std::vector<DeviceProgram>> onDevice;
    };
    struct Listing
    {
        FileOpResult read;
        std::vector<ProgramInfo> programs;
    };
    auto reading = std::make_shared<Reading>();
    // The work lambda captures nothing of the dialog. Only the result lambda touches the widgets.
    m_requests->RunOnStore(
        CDeviceRequests::Store::Library, m_list,
        [] {
            Listing listing;
            listing.read = CProgramInterface::ListPrograms(listing.programs);
            return listing;
        },
        [this, refresh, reading](const Listing& listing) {
            // A later Refresh rebuilt the list: its own answers follow.
            if (refresh != m_refreshes) {
                return;
            }
            // System programs are hidden. Every library row starts as "No", and a later display
            // answer may change it to "Yes".
            for (const ProgramInfo& program : listing.programs) {
                if (!CProgramInterface::IsSystemProgramName(program.name)) {
                    AddRow(QString::fromStdString(program.name),
                           QString::fromStdString(program.resolution), program.size, "No");
                }
            }
            reading->libraryShown = true;
            if (reading->onDevice) {
                ShowDevicePrograms(*reading->onDevice);
            }
            // The name chosen by OnEditorSaved is used once. It is cleared even when no row
            // matches it.
            if (!m_selectAfterRefresh.isEmpty()) {
                const auto rows =
                    m_list->findItems(m_selectAfterRefresh, Qt::MatchExactly, COLUMN_NAME);
                if (!rows.isEmpty()) {
                    m_list->setCurrentItem(rows.front());
                }
                m_selectAfterRefresh.clear();
            }
            // The rows that were read are shown before the error, so a failed listing still
            // displays what it returned.
            if (!listing.read.Ok()) {
                ShowMessage(QString::fromStdString(listing.read.error), "Lumatile");
            }
        });
    if (!DeviceMode() || m_groupUpload) {
        return;
    }
    m_requests->Run(
        TargetDevice(), m_list,
        [](CTerminalInterface& terminal) { return terminal.ListDevicePrograms(); },
        [this, refresh, reading](std::vector<DeviceProgram> onDevice) {
            if (refresh != m_refreshes) {
                return;
            }
            // Whichever answer comes second applies the display's marks, so rows from the library
            // are never added after them.
            if (reading->libraryShown) {
                ShowDevicePrograms(onDevice);
            } else {
                reading->onDevice = std::move(onDevice);
            }
        });
}

void CProgramListDlg::ShowDevicePrograms(const std::vector<DeviceProgram>& programs)
{
    // The last library row of a name is the one the display's row marks.
    std::map<std::string, QTreeWidgetItem*> rowByName;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_list->topLevelItem(i);
        rowByName[Utf8(row->text(COLUMN_NAME))] = row;
    }
    // Only LAN programs that are not system programs are matched. A name missing from the library
    // gets a row with the "unknown" resolution. That new row is entered in the map, so a name
    // repeated by the display marks the same row instead of adding a second one.
    for (const DeviceProgram& program : programs) {
        if (program.source != "lan" || program.system) {
            continue;
        }
        if (auto found = rowByName.find(program.shortName); found != rowByName.end()) {
            found->second->setText(COLUMN_ON_DEVICE, "Yes");
        } else {
            rowByName[program.shortName] =
                AddRow(QString::fromStdString(program.shortName), kUnknown, program.size, "Yes");
        }
    }
}

// The list allows single selection, so this returns the only selected row, or null.
QTreeWidgetItem* CProgramListDlg::SelectedRow() const
{
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    return selected.isEmpty() ? nullptr : selected.front();
}

int CProgramListDlg::ShowMessage(const QString& text, const QString& caption)
{
    return CMessageBox::Show(this, QMessageBox::Information, caption, text);
}

// Every action reads SelectedRow, not the row under the pointer. exec blocks until the menu
// closes.
void CProgramListDlg::PopupRowMenu(const QPoint& globalPos)
{
    QMenu menu(this);
    connect(menu.addAction("Edit"), &QAction::triggered, this, &CProgramListDlg::OnEdit);
    connect(menu.addAction("Delete"), &QAction::triggered, this, &CProgramListDlg::OnDelete);
    connect(menu.addAction("Export"), &QAction::triggered, this, &CProgramListDlg::OnExport);
    connect(menu.addAction("Export to USB Drive"), &QAction::triggered, this,
            &CProgramListDlg::OnExportToUsb);
    menu.exec(globalPos);
}

// Right-clicks outside the list's rectangle are ignored. With a row selected, the row menu opens.
// Otherwise only Import is offered.
void CProgramListDlg::contextMenuEvent(QContextMenuEvent* event)
{
    const QRect listRect(m_list->mapToGlobal(QPoint(0, 0)), m_list->size());
    if (!listRect.contains(event->globalPos())) {
        return;
    }
    if (SelectedRow() != nullptr) {
        PopupRowMenu(event->globalPos());
        return;
    }
    QMenu menu(this);
    connect(menu.addAction("Import"), &QAction::triggered, this, &CProgramListDlg::OnImport);
    menu.exec(event->globalPos());
}

// Returns one more than the highest number found after "program". "Program 12" gives rest "12" and
// the result "Program 13". Because one character after "program" is always skipped, "program12"
// yields only "2". A name with no digits counts as 0, so an empty list gives "Program 1".
QString CProgramListDlg::DefaultProgramName() const
{
    int highest = 0;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QString name = m_list->topLevelItem(i)->text(COLUMN_NAME).toLower();
        if (!name.startsWith("program")) {
            continue;
        }
        // The number stands after "program" and one more character.
        const QString rest = name.mid(8).trimmed();
        int digits = 0;
        // Only ASCII digits count. At most nine are parsed, so the value stays under 2^31 and fits
        // toInt.
        while (digits < rest.size() && rest[digits].isDigit() && rest[digits].unicode() < 128) {
            ++digits;
        }
        highest = std::max(highest, rest.left(std::min(digits, 9)).toInt());
    }
    return QString("Program %1").arg(highest + 1);
}

// A new program gets the next free default name and preselects the target whose height is
// m_targetHeight. Nothing changes if the editor is cancelled.
void CProgramListDlg::OnAddNew()
{
    ProgramEditSetup setup;
    setup.name = DefaultProgramName();
    setup.deviceMode = DeviceMode();
    setup.targetKey = m_targetHeight;
    CProgramEditDlg editor(this, setup);
    if (CModalDialog::Exec(editor) == QDialog::Accepted) {
        OnEditorSaved(editor);
    }
}

// The saved program is selected once the new listing arrives. The upload runs in its own modal
// progress dialog while that listing is still under way. The success message appears only when no
// display failed; failures are already listed in the progress dialog.
void CProgramListDlg::OnEditorSaved(const CProgramEditDlg& editor)
{
    m_selectAfterRefresh = editor.Name();
    Refresh();
    if (editor.UploadRequested() && DeviceMode()) {
        RunUpload(editor.Name());
        if (m_outcome.failures.isEmpty()) {
            ShowMessage("Program uploaded successfully!", "info");
        }
    }
}

// Rows known only from the display have no files here and are refused.
void CProgramListDlg::OnEdit()
{
    QTreeWidgetItem* row = SelectedRow();
    if (row == nullptr) {
        return;
    }
    const QString resolution = row->text(COLUMN_RESOLUTION);
    if (resolution == kUnknown) {
        ShowMessage("This program is on the device and there is no image/video on this computer. "
                    "cannot edit.");
        return;
    }
    ProgramEditSetup setup;
    setup.name = row->text(COLUMN_NAME);
    setup.editing = true;
    setup.deviceMode = DeviceMode();
    // The search for 'x' starts at index 1, so a leading 'x' is not taken as the separator.
    // "1920x1080" splits at index 4 into width 1920 and height 1080. Without an 'x' both stay 0.
    if (const qsizetype x = resolution.indexOf('x', 1); x > 0) {
        // Takes the leading digits after trimming, at most nine, and reads them as an int. No
        // digits give 0.
        const auto leadingInt = [](const QString& text) {
            const QString trimmed = text.trimmed();
            int digits = 0;
            while (digits < trimmed.size() && trimmed[digits].isDigit()) {
                ++digits;
            }
            return trimmed.left(std::min(digits, 9)).toInt();
        };
        setup.width = leadingInt(resolution.left(x));
        setup.height = leadingInt(resolution.mid(x + 1));
    }
    CProgramEditDlg editor(this, setup);
    if (CModalDialog::Exec(editor) == QDialog::Accepted) {
        OnEditorSaved(editor);
    }
}

void CProgramListDlg::OnDelete()
{
    QTreeWidgetItem* row = SelectedRow();
    if (row == nullptr) {
        return;
    }
    // The name is copied now because the lambdas below run after the row may be gone.
    const std::string name = Utf8(row->text(COLUMN_NAME));
    // A row only on the display names no program of this computer: its name
    // came from the display and never reaches the library.
    const bool inLibrary = row->text(COLUMN_RESOLUTION) != kUnknown;
    // The library's delete and the display's go at once, each on its lane,
    // so that a dialog closed meanwhile still has both done; the message
    // waits for both, or for the library's alone once Cancel dropped the
    // display's.
    struct Deleting
    {
        std::optional<FileOpResult> library;
        bool displayDone = false;
        bool reported = false;
    };
    auto deleting = std::make_shared<Deleting>();
    // With no display to ask, as in library-only or group mode, the display part counts as done
    // from the start.
    deleting->displayDone = !DeviceMode() || m_groupUpload;
    // The guard lets the message and the Refresh happen once, only after the library result and
    // the display's end have both arrived, in either order.
    const auto report = [this, deleting] {
        if (deleting->reported || !deleting->library || !deleting->displayDone) {
            return;
        }
        deleting->reported = true;
        ShowMessage(deleting->library->Ok() ? QString("Program deleted sucessfully!")
                                            : QString::fromStdString(deleting->library->error));
        Refresh();
    };
    m_requests->RunOnStore(
        CDeviceRequests::Store::Library, m_list,
        [name, inLibrary] {
            // A device-only row sends nothing to the library and reports a default FileOpResult.
            return inLibrary ? CProgramInterface::DeleteProgram(name) : FileOpResult();
        },
        [deleting, report](const FileOpResult& result) {
            deleting->library = result;
            report();
        });
    if (!deleting->displayDone) {
        const auto displayEnded = [deleting, report] {
            deleting->displayDone = true;
            report();
        };
        // The success and the failure callbacks both end the display part, so a refused delete
        // still lets the library's result be reported.
        m_requests->Run(
            TargetDevice(), m_list,
            [name](CTerminalInterface& terminal) { terminal.DeleteLanProgram(name); }, displayEnded,
            [displayEnded](bool) { displayEnded(); });
    }
}

void CProgramListDlg::OnExport()
{
    const QTreeWidgetItem* row = SelectedRow();
    if (row == nullptr) {
        return;
    }
    // The folder picker and the export run event loops, where a refresh may
    // replace the rows: the name is all that is kept.
    const QString shownName = row->text(COLUMN_NAME);
    if (row->text(COLUMN_RESOLUTION) == kUnknown) {
        ShowMessage("The program \"" + shownName +
                    "\" is only on the device: this computer has no files of it to export.");
        return;
    }
    // An empty folder means the picker was cancelled.
    const QString folder = CFileDialog::GetExistingDirectory(this, "Export");
    if (folder.isEmpty()) {
        return;
    }
    const std::string name = Utf8(shownName);
    const FileOpResult result = CFileWork::Run(
        this, "Exporting", [name, folder = Utf8(folder)](const FileProgress& progress) {
            return CProgramInterface::ExportProgram(name, folder, progress);
        });
    // The reported path is the chosen folder joined with the program name.
    ShowMessage(result.Ok() ? "Program \"" + shownName + "\" was sucessfully exported to " +
                                  QString::fromStdString(CGlobalUtils::JoinPath(Utf8(folder), name))
                            : QString::fromStdString(result.error));
}

void CProgramListDlg::OnImport()
{
    // Only .vsn program files are offered, and an empty path means the picker was cancelled.
    const QString file = CFileDialog::GetOpenFileName(this, "Import", "Program File (*.vsn)");
    if (file.isEmpty()) {
        return;
    }
    const FileOpResult result =
        CFileWork::Run(this, "Importing", [file = Utf8(file)](const FileProgress& progress) {
            return CProgramInterface::ImportProgramFile(file, progress);
        });
    // The list is rebuilt only after a successful import. The message is shown either way.
    if (result.Ok()) {
        Refresh();
    }
    ShowMessage(result.Ok() ? QString("Program imported sucessfully!")
                            : QString::fromStdString(result.error));
}

void CProgramListDlg::OnExportToUsb()
{
    QTreeWidgetItem* row = SelectedRow();
    if (row == nullptr) {
        return;
    }
    // The USB dialog gets only the program's name and handles the export itself.
    CUSBDriveSelectDlg dialog(this, row->text(COLUMN_NAME));
    CModalDialog::Exec(dialog);
}

// Applies only in device mode. OK uploads the selected program and closes the dialog if at least
// one display received it.
void CProgramListDlg::OnOk()
{
    QTreeWidgetItem* row = SelectedRow();
    if (row == nullptr || !DeviceMode()) {
        return;
    }
    const QString name = row->text(COLUMN_NAME);
    if (row->text(COLUMN_RESOLUTION) == kUnknown) {
        ShowMessage("The program \"" + name +
                    "\" is only on the device: this computer has no files of it to upload.");
        return;
    }
    // RunUpload is modal and returns with m_outcome filled in by FinishUpload.
    RunUpload(name);
    // Displays that failed are listed in the progress dialog; the opener
    // activates the program where it arrived.
    if (!m_outcome.uploadedTo.isEmpty()) {
        // m_uploadedTo holds the serial numbers of the displays that received the program, because
        // FinishUpload records target.sn.
        m_uploadedProgram = name;
        m_uploadedTo = m_outcome.uploadedTo;
        accept();
    }
}

// StartWork reads the stored name. m_outcome is reset first, so a closed progress dialog without a
// finished run leaves no failures and no uploads. The window pointer is cleared because the
// progress dialog is destroyed when this scope ends.
void CProgramListDlg::RunUpload(const QString& name)
{
    m_programToUpload = name;
    m_outcome = {};
    CProgressBarDlg progress(this, this, QVariant());
    CModalDialog::Exec(progress);
    m_progressWindow = nullptr;
}

// StartWork and FinishUpload dereference this pointer, so it must be set before StartWork runs.
void CProgramListDlg::SetProgressWindow(CProgressBarDlg* window)
{
    m_progressWindow = window;
}

// Result of one target. TargetEnded reads the fields in this order: uploaded, then displayGone,
// then cancelled, then the not-sent list.
struct CProgramListDlg::TargetOutcome
{
    bool uploaded = false;
    // Assets not sent, or the program text when the display refused it.
    std::vector<std::string> notSent;
    bool displayGone = false;
    bool cancelled = false;
};

// Shared by the start, the end callbacks and the cancel action, so the run outlives StartWork.
// Each outcome slot stays empty until its target ends or is cancelled.
struct CProgramListDlg::UploadRun
{
    std::string name;
    std::vector<Target> targets;
    // Where each target reports: its row for a group, the dialog's own line
    // for one display.
    std::vector<IProgressSink*> sinks;
    std::vector<std::optional<TargetOutcome>> outcomes;
    CancelToken cancel;
    // The next target to start, and how many are under way; UI thread only.
    size_t next = 0;
    size_t running = 0;
    size_t parallel = 1;
};

// Every target gets its sink before any request starts. The loop starts up to the parallel bound.
// With five members and a bound of 2, targets 0 and 1 start now, and each one that ends starts the
// next.
void CProgramListDlg::StartWork(const QVariant&)
{
    auto run = std::make_shared<UploadRun>();
    run->name = Utf8(m_programToUpload);
    run->targets = m_targets;
    run->outcomes.resize(m_targets.size());
    for (const Target& target : m_targets) {
        run->sinks.push_back(m_groupUpload
                                 ? m_progressWindow->AddRow(QString::fromStdString(target.name))
                                 : m_progressWindow->Sink());
    }
    // Each display has a link of its own, so the members go at once; the
    // bound keeps a large group from taking every worker of the queue.
    run->parallel = m_groupUpload ? static_cast<size_t>(CSettings::ParallelUploads()) : 1;
    m_progressWindow->AllowCancel([this, run] { CancelUpload(run); });
    while (run->next < run->targets.size() && run->running < run->parallel) {
        StartNextTarget(run);
    }
}

void CProgramListDlg::StartNextTarget(const std::shared_ptr<UploadRun>& run)
{
    // next and running are advanced before the request goes out, so TargetEnded and CancelUpload
    // see this target as under way.
    const size_t index = run->next++;
    ++run->running;
    const Target& target = run->targets[index];
    DeviceInfo device;
    device.sn = target.sn;
    device.ip = target.ip;
    // For a group the label names the member, for example "Uploading to 'Lobby', 2 of 4 files". A
    // single display gets "Uploading 1 of 4 files".
    const std::string label =
        m_groupUpload ? "Uploading to '" + target.name + "', " : std::string("Uploading ");
    m_uploads->Run(
        device, nullptr,
        [name = run->name, label, sink = run->sinks[index],
         cancel = run->cancel](CTerminalInterface& terminal) {
            // The worker gets copies of the name, label, sink and token, and calls the static
            // UploadToTarget without touching the dialog.
            return UploadToTarget(terminal, name, label, sink, cancel);
        },
        [this, run, index](const TargetOutcome& outcome) { TargetEnded(run, index, outcome); });
}

// A member's progress row shows its final word. For example, an outcome with two assets missing
// shows "failed: not sent: a.mp4, b.jpg".
void CProgramListDlg::TargetEnded(const std::shared_ptr<UploadRun>& run, size_t index,
                                  const TargetOutcome& outcome)
{
    --run->running;
    run->outcomes[index] = outcome;
    if (m_groupUpload) {
        const auto files = [](const std::vector<std::string>& names) {
            std::string joined;
            for (const std::string& file : names) {
                joined += (joined.empty() ? "" : ", ") + file;
            }
            return joined;
        };
        const std::string word = outcome.uploaded      ? "done"
                                 : outcome.displayGone ? "failed: the display does not answer"
                                 : outcome.cancelled
                                     ? "cancelled"
                                     : "failed: not sent: " + files(outcome.notSent);
        run->sinks[index]->ReportProgress(PROGRESS_FINISHED, word);
    }
    // Starting the next target keeps the running count at the bound. After a cancel, CancelUpload
    // has already set next to the end, so only the last running target to end calls FinishUpload.
    if (!run->cancel.IsCancelled() && run->next < run->targets.size()) {
        StartNextTarget(run);
    } else if (run->running == 0 && run->next == run->targets.size()) {
        FinishUpload(*run);
    }
}

// Targets not yet started are marked cancelled at once. Targets under way report through their own
// TargetEnded. If none is running, the run finishes here.
void CProgramListDlg::CancelUpload(const std::shared_ptr<UploadRun>& run)
{
    run->cancel.Cancel();
    TargetOutcome cancelled;
    cancelled.cancelled = true;
    while (run->next < run->targets.size()) {
        const size_t index = run->next++;
        run->outcomes[index] = cancelled;
        if (m_groupUpload) {
            run->sinks[index]->ReportProgress(PROGRESS_FINISHED, "cancelled");
        }
    }
    if (run->running == 0) {
        FinishUpload(*run);
    }
}

// Every outcome slot is filled by now, because this runs only once next has reached the end and
// nothing is running. A failure reads like "'Lobby': a.mp4, b.jpg", or "'Lobby': cancelled".
void CProgramListDlg::FinishUpload(const UploadRun& run)
{
    m_outcome = {};
    for (size_t index = 0; index < run.targets.size(); ++index) {
        const TargetOutcome& outcome = *run.outcomes[index];
        const Target& target = run.targets[index];
        if (outcome.uploaded) {
            m_outcome.uploadedTo << QString::fromStdString(target.sn);
            continue;
        }
        QStringList files;
        for (const std::string& file : outcome.notSent) {
            files << QString::fromStdString(file);
        }
        m_outcome.failures << "'" + QString::fromStdString(target.name) + "': " +
                                  (outcome.cancelled ? QString("cancelled") : files.join(", "));
    }
    // The dialog's own line gives the verdict. With no failures it closes the progress dialog;
    // otherwise it stays open and lists the displays that missed the program.
    IProgressSink* sink = m_progressWindow->Sink();
    if (m_outcome.failures.isEmpty()) {
        sink->ReportProgress(PROGRESS_CLOSE, "");
        return;
    }
    const QString message =
        "The upload did not complete. Not uploaded:\n" + m_outcome.failures.join("\n");
    sink->ReportProgress(PROGRESS_FINISHED, message.toStdString());
}

// Runs on the upload worker with that display's terminal. The program text is read from its own
// folder under the programs folder, as <name>/<name>.vsn. Assets go first. The text is posted only
// after every asset arrived.
CProgramListDlg::TargetOutcome CProgramListDlg::UploadToTarget(CTerminalInterface& terminal,
                                                               const std::string& name,
                                                               const std::string& label,
                                                               IProgressSink* sink,
                                                               const CancelToken& cancel)
{
    TargetOutcome outcome;
    std::string text;
    CGlobalUtils::ReadFileToString(
        CGlobalUtils::JoinPath(CGlobalUtils::JoinPath(CProgramInterface::GetProgramsFolder(), name),
                               name + ".vsn"),
        text);
    UploadReporter reporter(sink, label);
    AssetUploadStop stop{cancel};
    // The returned names are the assets that did not reach the display. displayGone is set through
    // the stop object when the display stopped answering.
    outcome.notSent = terminal.UploadProgramAssets(name, &reporter, &stop);
    outcome.displayGone = stop.displayGone;
    sink->ReportProgress(100, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A program is whole on the display only once its text names assets that
    // all arrived: after a cancel or a missing asset the text stays here.
    if (cancel.IsCancelled() && !outcome.displayGone) {
        outcome.cancelled = true;
        return outcome;
    }
    // An empty text, meaning no file content was read, or a refused post counts the .vsn itself as
    // not sent. A target is uploaded only when nothing at all is missing.
    if (outcome.notSent.empty() &&
        (text.empty() || !terminal.PostProgramText(name + ".vsn", text))) {
        outcome.notSent.push_back(name + ".vsn");
    }
    outcome.uploaded = outcome.notSent.empty();
    return outcome;
}
