// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/device/DeviceInfo.h"
#include "core/device/DeviceProgram.h"
#include "gui/common/ProgressBarHandler.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

class CancelToken;
class CDeviceRequests;
class CProgramEditDlg;
class CTerminalInterface;
class IProgressSink;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The "Programs" dialog: the local library with create, edit, delete, import
// and export. Given a display (device mode) it also shows which programs the
// display holds, and "OK" uploads the selected program through the progress
// dialog: to that display, or to every member of a group.
class CProgramListDlg : public QDialog, public CProgressBarHandler
{
    Q_OBJECT

public:
    enum Column
    {
        COLUMN_NAME,
        COLUMN_RESOLUTION,
        COLUMN_SIZE,
        COLUMN_ACTIONS,
        COLUMN_ON_DEVICE,
    };

    explicit CProgramListDlg(QWidget* parent = nullptr);

    // Device mode for one display (a cascade passes its first member). The
    // dialog keeps its own copy of the record: the upload runs on the pool.
    void SetDevice(const DeviceInfo& device);
    // Device mode for a group: the upload goes to every member in turn.
    void SetGroupMembers(const std::vector<DeviceInfo>& members);

    // After "OK": the uploaded program, and the serials of the displays that
    // took it (the opener activates it only there).
    QString UploadedProgram() const { return m_uploadedProgram; }
    QStringList UploadedTo() const { return m_uploadedTo; }

    // Rebuilds the list from the library and, for one display, asks the
    // display for its programs, both off the UI thread; their rows come when
    // they answer, while the list shows that it waits.
    void Refresh();

    void SetProgressWindow(CProgressBarDlg* window) override;
    void StartWork(const QVariant& parameter) override;

public slots:
    void OnOk();
    void OnImport();
    void OnAddNew();
    void OnEdit();
    void OnDelete();
    void OnExport();
    void OnExportToUsb();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // One target of an upload, copied from the opener's records.
    struct Target
    {
        std::string sn;
        std::string name;
        std::string ip;
    };
    struct UploadOutcome
    {
        QStringList uploadedTo;
        QStringList failures;
    };

    bool DeviceMode() const { return !m_targets.empty(); }
    // The one display of device mode, as its requests address it.
    DeviceInfo TargetDevice() const;
    // Marks the display's programs on the list, adding those only it holds.
    void ShowDevicePrograms(const std::vector<DeviceProgram>& programs);
    QTreeWidgetItem* SelectedRow() const;
    QTreeWidgetItem* AddRow(const QString& name, const QString& resolution, int64_t size,
                            const QString& onDevice);
    QString DefaultProgramName() const;
    int ShowMessage(const QString& text, const QString& caption = "Lumatile");
    void PopupRowMenu(const QPoint& globalPos);
    // After "Add New" or "Edit" saved: the list again with the saved program
    // selected, and for "Save and Upload" its upload to the dialog's displays.
    void OnEditorSaved(const CProgramEditDlg& editor);
    void RunUpload(const QString& name);
    // One upload, from StartWork to its report to the progress window.
    struct UploadRun;
    // What became of the upload to one target.
    struct TargetOutcome;
    // Queues the upload to the run's next target on that display's lane.
    void StartNextTarget(const std::shared_ptr<UploadRun>& run);
    // On the UI thread, once a target's upload has ended.
    void TargetEnded(const std::shared_ptr<UploadRun>& run, size_t index,
                     const TargetOutcome& outcome);
    // Cancel: targets not started are left out, the others stop after the
    // file under way.
    void CancelUpload(const std::shared_ptr<UploadRun>& run);
    // Reports the end to the progress window once every target has ended.
    void FinishUpload(const UploadRun& run);
    // On the display's lane: the assets, then the program text, to one
    // target; only the target's own copies and its sink are used.
    static TargetOutcome UploadToTarget(CTerminalInterface& terminal, const std::string& name,
                                        const std::string& label, IProgressSink* sink,
                                        const CancelToken& cancel);

    QTreeWidget* m_list;
    CDeviceRequests* m_requests;
    // The uploads' own adapter: the list's Cancel never drops their ends.
    CDeviceRequests* m_uploads;
    // Counts Refresh calls: only the latest one's answers are shown.
    int m_refreshes = 0;
    // The row the next Refresh selects once its library rows are in.
    QString m_selectAfterRefresh;
    QPushButton* m_ok;
    std::vector<Target> m_targets;
    bool m_groupUpload = false;
    int m_targetHeight = 0;
    CProgressBarDlg* m_progressWindow = nullptr;
    QString m_programToUpload;
    QString m_uploadedProgram;
    QStringList m_uploadedTo;
    // Written before the upload's last report, read after the progress
    // dialog has closed.
    UploadOutcome m_outcome;
};
