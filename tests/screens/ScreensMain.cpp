// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// Draws every dialog of the application with real data from the lab's
// simulated displays into FOLDER/<name>.png. Runs on the lab's client side:
//   scripts/lab --displays 2 -- lumadesk-screens FOLDER [NAME...]
#include "core/net/HttpClient.h"
#include "gui/common/DeviceRequests.h"
#include "tests/screens/Screens.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <set>

namespace {

// A picture of one colour only: nothing was drawn.
bool IsBlank(const QImage& picture)
{
    // Compares every pixel with the top-left one. A zero-sized image has no pixels to differ, so
    // it also counts as blank.
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixel(x, y) != picture.pixel(0, 0)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: lumadesk-screens FOLDER [NAME...]\n");
        return 2;
    }
    const QString folder = args[1];
    // Any arguments after FOLDER pick screens by name; an empty set means every screen is drawn.
    const std::set<QString> wanted(args.begin() + 2, args.end());
    CHttpClient::GlobalInit();

    ScreenLab lab;
    lab.displays = LabDisplays();
    if (lab.displays.empty()) {
        std::fprintf(stderr, "lumadesk-screens: no lab displays (run through scripts/lab)\n");
        return 1;
    }
    for (const LabDisplay& display : lab.displays) {
        // The records are built in display order, which keeps items[i] matching displays[i] as
        // ScreenLab requires.
        lab.items.push_back(LabDeviceItem(display));
    }
    QDir().mkpath(folder);

    int failures = 0;
    for (const Screen& screen : AllScreens()) {
        const QString name = QString::fromStdString(screen.name);
        if (!wanted.empty() && wanted.count(name) == 0) {
            continue;
        }
        std::unique_ptr<QWidget> widget = screen.make(lab);
        // Dialogs read the display on workers: drawn once the readings show.
        const auto requests = widget->findChildren<CDeviceRequests*>();
        // Waits at most 30 s, handling events in 50 ms slices. A screen whose requests are still
        // busy at the deadline is drawn anyway.
        const QDeadlineTimer deadline(30000);
        while (std::any_of(requests.begin(), requests.end(),
                           [](const CDeviceRequests* each) { return each->IsBusy(); }) &&
               !deadline.hasExpired()) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        // Sizing, showing and one more event pass let layout and painting happen before the grab.
        widget->adjustSize();
        widget->show();
        QApplication::processEvents();
        const QString path = folder + "/" + name + ".png";
        const QImage picture = widget->grab().toImage();
        // A blank picture counts as a failure and is not saved; the widget is still destroyed when
        // `widget` goes out of scope.
        if (IsBlank(picture)) {
            std::fprintf(stderr, "lumadesk-screens: %s shows nothing\n", qPrintable(name));
            ++failures;
            continue;
        }
        if (!picture.save(path)) {
            std::fprintf(stderr, "lumadesk-screens: could not write %s\n", qPrintable(path));
            ++failures;
            continue;
        }
        std::printf("%s\n", qPrintable(path));
        widget->close();
    }
    CHttpClient::GlobalCleanup();
    // Exits with 1 if any screen failed, so a partial run still writes every picture it could.
    return failures == 0 ? 0 : 1;
}
