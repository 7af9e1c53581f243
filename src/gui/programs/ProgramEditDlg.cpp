// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/programs/ProgramEditDlg.h"

#include "core/programs/ProgramFiles.h"
#include "core/programs/ProgramInterface.h"
#include "core/util/GlobalUtils.h"
#include "gui/common/DeviceRequests.h"
#include "gui/common/FileDialog.h"
#include "gui/common/FileWork.h"
#include "gui/common/MessageBox.h"
#include "gui/common/RequestProgress.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <vector>

namespace {

// The item type is kept as data on the type cell, so Save reads the integer rather than the shown
// text.
constexpr int kTypeRole = Qt::UserRole;

} // namespace

CProgramEditDlg::CProgramEditDlg(QWidget* parent, const ProgramEditSetup& setup)
    : QDialog(parent), m_nameEdit(new QLineEdit(setup.name, this)), m_target(new QComboBox(this)),
      m_widths(new QComboBox(this)), m_heights(new QComboBox(this)),
      m_playlist(new QTreeWidget(this)), m_add(new QPushButton("+", this)),
      m_remove(new QPushButton("-", this)), m_save(new QPushButton("Save", this)),
      m_saveAndUpload(new QPushButton("Save and Upload", this)),
      m_requests(new CDeviceRequests(this)), m_name(setup.name), m_editing(setup.editing),
      m_width(setup.width), m_height(setup.height)
{
    setObjectName("programEditDialog");
    setWindowTitle("New Program");
    m_nameEdit->setObjectName("nameEdit");
    m_target->setObjectName("targetCombo");
    m_widths->setObjectName("widthCombo");
    m_heights->setObjectName("heightCombo");
    m_playlist->setObjectName("playlist");
    m_add->setObjectName("addButton");
    m_remove->setObjectName("removeButton");
    m_save->setObjectName("saveButton");
    m_saveAndUpload->setObjectName("saveAndUploadButton");
    auto* close = new QPushButton("Close", this);
    close->setObjectName("closeButton");
    // In a QDialog an auto-default button becomes the default when it has focus, and Enter would
    // press it; turning that off keeps Enter from saving or closing.
    for (QPushButton* button : {m_add, m_remove, m_save, m_saveAndUpload, close}) {
        button->setAutoDefault(false);
    }

    // Added in table order, so a combo index is also an index into kProgramTargets, which
    // FillSizeChoices relies on.
    for (const ProgramTarget& target : kProgramTargets) {
        m_target->addItem(target.text);
    }
    m_playlist->setRootIsDecorated(false);
    m_playlist->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_playlist->setHeaderLabels({"File Name", "Type", "Full Path"});
    m_playlist->setColumnWidth(COLUMN_FILE_NAME, 150);
    m_playlist->setColumnWidth(COLUMN_TYPE, 60);
    m_playlist->setColumnWidth(COLUMN_PATH, 240);

    auto* form = new QFormLayout;
    form->addRow("Program Name:", m_nameEdit);
    form->addRow("Target Device:", m_target);
    form->addRow("Width:", m_widths);
    form->addRow("Height:", m_heights);
    auto* rowButtons = new QHBoxLayout;
    rowButtons->addWidget(m_add);
    rowButtons->addWidget(m_remove);
    rowButtons->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    buttons->addWidget(m_saveAndUpload);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_playlist, 1);
    layout->addLayout(rowButtons);
    layout->addWidget(new CRequestProgress(m_requests, this));
    layout->addLayout(buttons);
    setMinimumSize(560, 420);

    auto* addMenu = new QMenu(this);
    connect(addMenu->addAction("Picture"), &QAction::triggered, this,
            &CProgramEditDlg::OnAddPicture);
    connect(addMenu->addAction("Video"), &QAction::triggered, this, &CProgramEditDlg::OnAddVideo);
    connect(m_add, &QPushButton::clicked, this,
            [this, addMenu] { addMenu->exec(m_add->mapToGlobal(QPoint(0, m_add->height()))); });
    connect(m_remove, &QPushButton::clicked, this, &CProgramEditDlg::OnRemoveRow);
    connect(m_save, &QPushButton::clicked, this, &CProgramEditDlg::OnSave);
    connect(m_saveAndUpload, &QPushButton::clicked, this, &CProgramEditDlg::OnSaveAndUpload);
    connect(close, &QPushButton::clicked, this, &CProgramEditDlg::reject);

    // An edited program picks its target by the stored height, a new one by setup.targetKey; this
    // runs before the signal is connected, so FillSizeChoices is called directly.
    m_target->setCurrentIndex(
        CProgramFiles::TargetIndexOfHeight(m_editing ? setup.height : setup.targetKey));
    FillSizeChoices();
    connect(m_target, &QComboBox::currentIndexChanged, this, &CProgramEditDlg::FillSizeChoices);
    // Upload is offered only in device mode; both buttons start disabled while the playlist is
    // empty.
    m_saveAndUpload->setVisible(setup.deviceMode);
    UpdateSaveButtons();
    // Load() reads the stored program through the library store, and the playlist waits until its
    // rows arrive.
    if (m_editing) {
        Load();
    }
}

void CProgramEditDlg::Load()
{
    // Carries the read result and whatever program was read from the store call to its outcome.
    struct Found
    {
        FileOpResult read;
        ProgramInfo program;
    };
    // The playlist waits, and with it the save, which needs its rows.
    m_requests->RunOnStore(
        CDeviceRequests::Store::Library, m_playlist,
        [name = m_name.toStdString()] {
            Found found;
            found.read = CProgramInterface::FindProgram(name, found.program);
            return found;
        },
        [this](const Found& found) {
            // Setting the target by the stored height emits currentIndexChanged when the index
            // changes, which refills the size lists around m_width.
            m_target->setCurrentIndex(CProgramFiles::TargetIndexOfHeight(found.program.height));
            // A loaded row holds the asset's stored name; its type is the stored one.
            for (const ProgramItem& item : found.program.items) {
                // Any type other than a picture is listed as a video.
                AddRow(QString::fromStdString(item.path), QString::fromStdString(item.path),
                       item.type == PROGRAM_ITEM_PICTURE ? PROGRAM_ITEM_PICTURE
                                                         : PROGRAM_ITEM_VIDEO);
            }
            UpdateSaveButtons();
            // Rows the program holds are added even when the read reports an error, which is then
            // shown as a warning.
            if (!found.read.Ok()) {
                CMessageBox::Show(this, QMessageBox::Warning, "Lumatile",
                                  QString::fromStdString(found.read.error));
            }
        });
}

void CProgramEditDlg::FillSizeChoices()
{
    // std::max guards against the -1 index of an empty combo box.
    const ProgramTarget& target = kProgramTargets[std::max(0, m_target->currentIndex())];
    m_widths->clear();
    int selected = 0;
    // Offers kMaxProgramPanels widths, the target width times 1 up to times that count; with a
    // target width of 100 and m_width 300, the third entry, index 2, is selected.
    for (int n = 1; n <= kMaxProgramPanels; ++n) {
        m_widths->addItem(QString::number(target.width * n));
        if (target.width * n == m_width) {
            selected = n - 1;
        }
    }
    // A width this target does not offer falls back to one display's width,
    // so a program is never stored without one.
    m_widths->setCurrentIndex(selected);
    m_heights->clear();
    // A target has a single height, so the height list always holds exactly one entry.
    m_heights->addItem(QString::number(target.height));
    m_heights->setCurrentIndex(0);
}

// path goes into the path column, which Save reads back; shownPath only gives the file name shown
// in the first column.
void CProgramEditDlg::AddRow(const QString& path, const QString& shownPath, int type)
{
    auto* row = new QTreeWidgetItem(m_playlist);
    row->setText(COLUMN_FILE_NAME, QFileInfo(shownPath).fileName());
    row->setText(COLUMN_TYPE, type == PROGRAM_ITEM_PICTURE ? "Image" : "Video");
    row->setText(COLUMN_PATH, path);
    row->setData(COLUMN_TYPE, kTypeRole, type);
}

void CProgramEditDlg::UpdateSaveButtons()
{
    // Not before the stored playlist is in: a save would drop it.
    const bool hasRows = m_playlist->topLevelItemCount() > 0 && !m_requests->IsBusy();
    m_save->setEnabled(hasRows);
    m_saveAndUpload->setEnabled(hasRows);
}

void CProgramEditDlg::OnAddPicture()
{
    const QString file = CFileDialog::GetOpenFileName(
        this, "Picture", "Image File (*.jpg *.png *.bmp *.gif *.tiff);;All Files (*)");
    // A cancelled file dialog returns an empty name and adds nothing.
    if (!file.isEmpty()) {
        QImageReader reader(file);
        // QImageReader must find a readable image format for the file, so a picture that Qt cannot
        // decode is refused with a warning.
        if (reader.canRead()) {
            AddRow(file, file, PROGRAM_ITEM_PICTURE);
        } else {
            CMessageBox::Show(
                this, QMessageBox::Warning, "Lumatile",
                QString::fromStdString(CProgramFiles::NotAPicture(file.toStdString())));
        }
    }
    UpdateSaveButtons();
}

void CProgramEditDlg::OnAddVideo()
{
    const QString file = CFileDialog::GetOpenFileName(
        this, "Video",
        "Video File (*.mp4 *.mpg *.avi *.mov *.vod *.dat *.flv *.rmvb *.rm);;All Files (*)");
    if (!file.isEmpty()) {
        // Videos are listed without any check of their content.
        AddRow(file, file, PROGRAM_ITEM_VIDEO);
    }
    UpdateSaveButtons();
}

void CProgramEditDlg::OnRemoveRow()
{
    for (QTreeWidgetItem* row : m_playlist->selectedItems()) {
        // Deleting a QTreeWidgetItem also takes it out of the playlist.
        delete row;
    }
    UpdateSaveButtons();
}

bool CProgramEditDlg::Save()
{
    // An empty or all-blank name is refused and the dialog stays open.
    const QString name = m_nameEdit->text().trimmed();
    if (name.isEmpty()) {
        CMessageBox::Show(this, QMessageBox::Warning, "Lumatile", "Program Name cannot be empty.");
        return false;
    }
    std::vector<ProgramItem> entries;
    for (int i = 0; i < m_playlist->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = m_playlist->topLevelItem(i);
        ProgramItem entry;
        entry.path = row->text(COLUMN_PATH).toStdString();
        // A renamed program takes its kept assets from the program it was.
        if (m_editing && name != m_name && entry.path.find('/') == std::string::npos) {
            entry.path = CGlobalUtils::JoinPath(
                CGlobalUtils::JoinPath(
                    CGlobalUtils::JoinPath(CProgramInterface::GetProgramsFolder(),
                                           m_name.toStdString()),
                    "assets"),
                entry.path);
        }
        // The type is the integer AddRow stored, picture or video.
        entry.type = row->data(COLUMN_TYPE, kTypeRole).toInt();
        entries.push_back(entry);
    }
    // Width and height are parsed back from the chosen combo texts.
    const int32_t width = m_widths->currentText().toInt();
    const int32_t height = m_heights->currentText().toInt();
    // CFileWork::Run carries out the save with a progress report and returns its result here; the
    // lambda captures each value by copy, and opened is the name the dialog was opened with, or
    // empty for a new program.
    const FileOpResult result = CFileWork::Run(
        this, "Saving",
        [name = name.toStdString(), width, height, entries,
         opened = m_editing ? m_name.toStdString() : ""](const FileProgress& progress) {
            return CProgramInterface::SaveEditedProgram(name, width, height, entries, opened,
                                                        progress);
        });
    if (!result.Ok()) {
        CMessageBox::Show(this, QMessageBox::Warning, "Lumatile",
                          QString::fromStdString(result.error));
        return false;
    }
    // Record the stored name and size in the dialog.
    m_name = name;
    m_width = width;
    m_height = height;
    return true;
}

void CProgramEditDlg::OnSave()
{
    if (Save()) {
        // A failed save leaves the dialog open for another try.
        accept();
    }
}

void CProgramEditDlg::OnSaveAndUpload()
{
    if (Save()) {
        // Set before accept(), so the flag is already true when the dialog's execution returns.
        m_uploadRequested = true;
        accept();
    }
}
