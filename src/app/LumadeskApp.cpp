// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "app/LumadeskApp.h"

#include "core/app/Log.h"
#include "core/app/Quit.h"
#include "core/app/Startup.h"
#include "core/device/LegacyModel.h"
#include "core/discovery/DeviceDiscover.h"
#include "core/discovery/DeviceNotice.h"
#include "core/net/DeviceRefresh.h"
#include "core/net/FactoryReset.h"
#include "core/net/HttpClient.h"
#include "gui/main/LumadeskDlg.h"

#include <QApplication>

int CLumadeskApp::InitInstance(int& argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Lumatile");
    QApplication::setOrganizationName("Korvane");
    // Ties the window to its menu entry and icon (the Wayland application id).
    QApplication::setDesktopFileName("com.korvane.lumadesk");
    CHttpClient::GlobalInit();

    CStartup::PrepareLog(CommandLineText(argc, argv));
    LogShippedData();

    {
        CLumadeskDlg dialog; // lists the stored groups
        // The main window ignores what a refresh changed; it only needs the
        // values stored in its records.
        dialog.SetRefreshQueue([](DeviceItem& item, int mask, int delayMs) {
            QueueRefresh(item, mask, nullptr, delayMs);
        });
        SetDeviceNoticeSink(&dialog.NoticeSink());
        DeviceDiscover discovery;
        discovery.StartDiscovery();
        dialog.exec();
        // Closing sent the slider changes still settling and released any
        // sender blocked in a notice. The window is hidden; what the user
        // changed last reaches the displays within a bound, then everything
        // that holds references into the window's records ends before it goes.
        FinishDisplayWork(discovery);
        SetDeviceNoticeSink(nullptr);
    }
    CHttpClient::GlobalCleanup();
    return 0;
}

std::string CLumadeskApp::CommandLineText(int argc, char** argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            text += ' ';
        }
        text += argv[i];
    }
    return text;
}

void CLumadeskApp::LogShippedData()
{
    // An installation that lost its data shows in the log at start, not only
    // once a legacy display answers or a reset needs the wallpaper.
    LegacySerials();
    const std::string wallpaper = FindWallpaperFolder();
    if (wallpaper.empty()) {
        LOG_ERR << "Wallpaper folder not found; a factory reset cannot set the default wallpaper";
    } else {
        LOG_INFO << "Wallpaper folder " << wallpaper;
    }
}
