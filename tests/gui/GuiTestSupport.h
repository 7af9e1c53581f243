#pragma once

#include "core/device/DeviceInfo.h"
#include "core/util/GlobalUtils.h"
#include "gui/main/LumadeskDlg.h"

#include <QStackedWidget>
#include <QStringList>
#include <QTest>
#include <QTreeWidget>

#include <initializer_list>
#include <string>

// A present display as discovery reports it. Its address is on loopback, so
// a dialog that reads from it never sends a packet off this machine.
inline DeviceInfo PresentDisplay(const std::string& sn, const std::string& name,
                                 const std::string& model = "Lumatile1.9")
{
    DeviceInfo record;
    record.sn = sn;
    record.name = name;
    record.model = model;
    record.width = 288;
    record.height = 972;
    record.ip = "127.0.0.7";
    record.connectionType = CONNECTION_NETWORK;
    record.missingHeartBeatCount = 0;
    record.action = DEVICE_ACTION_PRESENT;
    return record;
}

inline std::string NoticeText(const DeviceInfo& record)
{
    return CGlobalUtils::ToJsonText(record.ToJson());
}

inline QTreeWidget* DeviceList(CLumadeskDlg& dialog)
{
    return dialog.findChild<QTreeWidget*>("deviceList");
}

// Each row as "name|model|sn", top to bottom.
inline QStringList Rows(CLumadeskDlg& dialog)
{
    QStringList rows;
    QTreeWidget* list = DeviceList(dialog);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list->topLevelItem(i);
        rows << row->text(0) + "|" + row->text(1) + "|" + row->text(2);
    }
    return rows;
}

inline QTreeWidgetItem* RowOf(CLumadeskDlg& dialog, const QString& sn)
{
    const auto found = DeviceList(dialog)->findItems(sn, Qt::MatchExactly, 2);
    return found.size() == 1 ? found.front() : nullptr;
}

// A click on the row of that serial number, as the user makes it.
inline void Click(CLumadeskDlg& dialog, const QString& sn,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTreeWidget* list = DeviceList(dialog);
    const QRect rect = list->visualItemRect(RowOf(dialog, sn));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
}

// Selects exactly these rows, as Ctrl-clicks would.
inline void SelectRows(CLumadeskDlg& dialog, std::initializer_list<const char*> sns)
{
    DeviceList(dialog)->clearSelection();
    for (const char* sn : sns) {
        if (QTreeWidgetItem* row = RowOf(dialog, sn)) {
            row->setSelected(true);
        }
    }
}

inline QString VisiblePanel(CLumadeskDlg& dialog)
{
    return dialog.findChild<QStackedWidget*>("panels")->currentWidget()->objectName();
}
