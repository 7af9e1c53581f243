// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/device/DeviceInfo.h"
#include "core/util/GlobalUtils.h"
#include "gui/common/DeviceRequests.h"
#include "gui/common/ProgressBarDlg.h"
#include "gui/main/LumadeskDlg.h"

#include <QApplication>
#include <QStackedWidget>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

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

// Waits until every display and store request of the window has delivered
// its result.
inline bool WaitForRequests(const QObject& window, int timeoutMs = 30000)
{
    return QTest::qWaitFor(
        [&window] {
            const auto all = window.findChildren<CDeviceRequests*>();
            return std::none_of(all.begin(), all.end(),
                                [](const CDeviceRequests* requests) { return requests->IsBusy(); });
        },
        timeoutMs);
}

// Runs `action` once, inside the first report of a file (0 to 100) of the
// next progress dialog: connected when the dialog is shown, so before any
// report reaches it.
inline void OnFirstProgressReport(std::function<void(CProgressBarDlg&)> action)
{
    class Watch : public QObject
    {
    public:
        explicit Watch(std::function<void(CProgressBarDlg&)> action) : m_action(std::move(action))
        {
        }
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            auto* progress = qobject_cast<CProgressBarDlg*>(watched);
            if (event->type() == QEvent::Show && progress != nullptr) {
                qApp->removeEventFilter(this);
                connect(progress, &CProgressBarDlg::Updated, this, [this, progress](int value) {
                    if (value <= 100 && m_action) {
                        std::exchange(m_action, {})(*progress);
                        deleteLater();
                    }
                });
            }
            return false;
        }

    private:
        std::function<void(CProgressBarDlg&)> m_action;
    };
    qApp->installEventFilter(new Watch(std::move(action)));
}

// Counts the ticks of a 10 ms timer on the UI thread, which stop while the
// thread does not answer.
class UiTicker
{
public:
    UiTicker()
    {
        m_timer.callOnTimeout([this] { ++m_ticks; });
        m_timer.start(10);
    }

    // Whether `count` more ticks come within the time-out.
    bool TicksGoOn(int count = 20, int timeoutMs = 5000)
    {
        const int before = m_ticks;
        return QTest::qWaitFor([&] { return m_ticks - before >= count; }, timeoutMs);
    }

private:
    QTimer m_timer;
    int m_ticks = 0;
};
