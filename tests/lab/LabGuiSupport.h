#pragma once

#include "gui/common/ModalDialog.h"
#include "gui/common/ProgressBarDlg.h"
#include "gui/programs/ProgramListDlg.h"
#include "tests/lab/LabDisplays.h"

#include <QStringList>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <QWidget>

#include <cstdlib>

// Helpers of the GUI tests that run in the lab: a display's journal as text,
// the controls of a window by their object names, and a user at the program
// list.

// One request as "METHOD path [body]", the path percent-decoded.
inline QString JournalRequest(const QString& method, const QString& path, const QString& body = {})
{
    return method + " " + path + " [" + body + "]";
}

// The display's HTTP requests since its journal was last cleared.
inline QStringList JournalRequests(const LabDisplay& display)
{
    QStringList requests;
    for (const Json::Value& entry :
         SimControlGet(display.addresses.front(), "journal", display.serial)) {
        if (entry["proto"].asString() == "http") {
            requests << JournalRequest(QString::fromStdString(entry["method"].asString()),
                                       QUrl::fromPercentEncoding(entry["path"].asString().c_str()),
                                       QString::fromStdString(entry["body"].asString()));
        }
    }
    return requests;
}

// The journal entries themselves, for bodies that are compared as JSON.
inline Json::Value JournalEntries(const LabDisplay& display)
{
    return SimControlGet(display.addresses.front(), "journal", display.serial);
}

template <typename T> T* Child(const QWidget& window, const char* name)
{
    T* child = window.findChild<T*>(name);
    if (child == nullptr) {
        qFatal("no control %s", name);
    }
    return child;
}

// Stands in for the user at the next program list: selects the program,
// presses "OK" and follows the upload to its end.
inline void UploadNext(const QString& program)
{
    CModalDialog::SetNextAnswer([program](QDialog& shown) {
        auto& dialog = static_cast<CProgramListDlg&>(shown);
        auto* list = Child<QTreeWidget>(dialog, "programList");
        const auto rows = list->findItems(program, Qt::MatchExactly, 0);
        if (rows.isEmpty()) {
            qWarning("the program is not listed");
            return int(QDialog::Rejected);
        }
        list->setCurrentItem(rows.front());
        CModalDialog::SetNextAnswer([](QDialog& progress) {
            auto& window = static_cast<CProgressBarDlg&>(progress);
            if (!QTest::qWaitFor([&window] { return window.WorkEnded(); }, 120000)) {
                qWarning("the upload did not end");
            }
            return window.result();
        });
        dialog.OnOk();
        return dialog.result();
    });
}
