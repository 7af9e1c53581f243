// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "gui/common/DeviceRequests.h"
#include "gui/common/ModalDialog.h"
#include "gui/common/ProgressBarDlg.h"
#include "gui/programs/ProgramListDlg.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/lab/LabDisplays.h"

#include <QApplication>
#include <QMenu>
#include <QSlider>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

// Helpers of the GUI tests that run in the lab: a display's journal as text,
// the controls of a window by their object names, and a user at the program
// list.

// One request as "METHOD path [body]", the path percent-decoded.
inline QString JournalRequest(const QString& method, const QString& path, const QString& body = {})
{
    return method + " " + path + " [" + body + "]";
}

// The HTTP requests of a journal.
inline QStringList HttpRequests(const Json::Value& journal)
{
    QStringList requests;
    for (const Json::Value& entry : journal) {
        if (entry["proto"].asString() == "http") {
            requests << JournalRequest(QString::fromStdString(entry["method"].asString()),
                                       QUrl::fromPercentEncoding(entry["path"].asString().c_str()),
                                       QString::fromStdString(entry["body"].asString()));
        }
    }
    return requests;
}

// The display's HTTP requests since its journal was last cleared.
inline QStringList JournalRequests(const LabDisplay& display)
{
    return HttpRequests(SimControlGet(display.addresses.front(), "journal", display.serial));
}

// The journal entries themselves, for bodies that are compared as JSON.
inline Json::Value JournalEntries(const LabDisplay& display)
{
    return SimControlGet(display.addresses.front(), "journal", display.serial);
}

// Whether the widget waits for a display request of the record shown (it
// keeps the focus and takes no input meanwhile).
inline bool IsBusy(const QWidget* widget)
{
    return widget->property("busy").toInt() > 0;
}

template <typename T> T* Child(const QWidget& window, const char* name)
{
    T* child = window.findChild<T*>(name);
    if (child == nullptr) {
        qFatal("no control %s", name);
    }
    return child;
}

// Stands in for the user at the next progress dialog: waits for the work to
// end and takes the dialog's result.
inline void FollowNextProgress()
{
    CModalDialog::SetNextAnswer([](QDialog& progress) {
        auto& window = static_cast<CProgressBarDlg&>(progress);
        if (!QTest::qWaitFor([&window] { return window.WorkEnded(); }, 120000)) {
            qWarning("the upload did not end");
        }
        return window.result();
    });
}

// The program list's rows of `program`, once the list has been read (the
// library is read off the UI thread); none when it is not listed.
inline QList<QTreeWidgetItem*> ListedRows(const QDialog& dialog, const QString& program)
{
    WaitForRequests(dialog);
    return Child<QTreeWidget>(dialog, "programList")->findItems(program, Qt::MatchExactly, 0);
}

// Stands in for the user at the next program list: selects the program,
// presses "OK" and follows the upload to its end.
inline void UploadNext(const QString& program)
{
    CModalDialog::SetNextAnswer([program](QDialog& shown) {
        auto& dialog = static_cast<CProgramListDlg&>(shown);
        auto* list = Child<QTreeWidget>(dialog, "programList");
        const auto rows = ListedRows(dialog, program);
        if (rows.isEmpty()) {
            qWarning("the program is not listed");
            return int(QDialog::Rejected);
        }
        list->setCurrentItem(rows.front());
        FollowNextProgress();
        dialog.OnOk();
        return dialog.result();
    });
}

// Picks the entry of the popup menu that opens next, with a click as the
// user makes it; the menu runs its own event loop, so this waits for it.
inline void PickFromNextPopup(const QString& entry)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, entry] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            return;
        }
        poll->deleteLater();
        poll->stop();
        for (QAction* action : menu->actions()) {
            if (action->text() == entry) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        qWarning("the menu has no such entry");
        menu->close();
    });
    poll->start();
}

// The ways a user moves a slider, each with real mouse, key or wheel events
// on the shown slider: a click on the track, PageUp, three presses of the
// right arrow key, one notch of the wheel, and a drag of the handle.
enum class SliderGesture
{
    kTrackClick,
    kPageUp,
    kArrowKeys,
    kWheel,
    kDrag,
};

inline const std::vector<std::pair<const char*, SliderGesture>>& SliderGestures()
{
    static const std::vector<std::pair<const char*, SliderGesture>> gestures{
        {"track click", SliderGesture::kTrackClick},
        {"PageUp", SliderGesture::kPageUp},
        {"arrow keys", SliderGesture::kArrowKeys},
        {"wheel", SliderGesture::kWheel},
        {"drag", SliderGesture::kDrag},
    };
    return gestures;
}

// One row per gesture, in the int column "gestureValue".
inline void AddSliderGestureRows()
{
    QTest::addColumn<int>("gestureValue");
    for (const auto& [name, gesture] : SliderGestures()) {
        QTest::newRow(name) << static_cast<int>(gesture);
    }
}

// Where the handle of a horizontal slider is drawn.
inline QRect SliderHandle(QSlider* slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.state |= QStyle::State_Horizontal;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.tickPosition = slider->tickPosition();
    option.upsideDown = slider->invertedAppearance();
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle,
                                           slider);
}

// Moves a shown horizontal slider up from a value below its maximum; returns
// once the events are delivered.
inline void MoveSlider(QSlider* slider, SliderGesture gesture)
{
    const QPoint handle = SliderHandle(slider).center();
    switch (gesture) {
    case SliderGesture::kTrackClick:
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier,
                          QPoint(slider->width() - 2, handle.y()));
        break;
    case SliderGesture::kPageUp:
        QTest::keyClick(slider, Qt::Key_PageUp);
        break;
    case SliderGesture::kArrowKeys:
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(slider, Qt::Key_Right);
        }
        break;
    case SliderGesture::kWheel: {
        QWheelEvent wheel(QPointF(handle), QPointF(slider->mapToGlobal(handle)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(slider, &wheel);
        break;
    }
    case SliderGesture::kDrag:
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, handle);
        for (int step = 1; step <= 4; ++step) {
            QTest::mouseMove(slider, handle + QPoint(10 * step, 0));
        }
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, handle + QPoint(40, 0));
        break;
    }
}
