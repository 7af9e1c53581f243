// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

class CDeviceRequests;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// What the program list hands the editor.
struct ProgramEditSetup
{
    QString name;
    // "Edit": the program is loaded from the library and keeps its name check.
    bool editing = false;
    // Show "Save and Upload".
    bool deviceMode = false;
    // A new program preselects the target whose height this is.
    int32_t targetKey = 0;
    // The opened program's size, from the list's resolution text.
    int32_t width = 0;
    int32_t height = 0;
};

// The "New Program" dialog: name, target device with its width and height
// choices, and the playlist of pictures and videos. "Save" stores the program
// through the library's save; a refused save keeps the dialog open. An
// edited program's playlist is read from the library off the UI thread.
class CProgramEditDlg : public QDialog
{
    Q_OBJECT

public:
    enum Column
    {
        COLUMN_FILE_NAME,
        COLUMN_TYPE,
        COLUMN_PATH,
    };

    CProgramEditDlg(QWidget* parent, const ProgramEditSetup& setup);

    // The trimmed name that was saved.
    QString Name() const { return m_name; }
    bool UploadRequested() const { return m_uploadRequested; }

public slots:
    void OnAddPicture();
    void OnAddVideo();
    void OnRemoveRow();
    void OnSave();
    void OnSaveAndUpload();
    void FillSizeChoices();

private:
    void AddRow(const QString& path, const QString& shownPath, int type);
    void UpdateSaveButtons();
    // Fills the editor from the library's record of the program.
    void Load();
    bool Save();

    QLineEdit* m_nameEdit;
    QComboBox* m_target;
    QComboBox* m_widths;
    QComboBox* m_heights;
    QTreeWidget* m_playlist;
    QPushButton* m_add;
    QPushButton* m_remove;
    QPushButton* m_save;
    QPushButton* m_saveAndUpload;
    CDeviceRequests* m_requests;
    QString m_name;
    bool m_editing;
    int32_t m_width;
    int32_t m_height;
    bool m_uploadRequested = false;
};
