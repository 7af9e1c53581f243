#include "app/LumadeskApp.h"

#include "core/app/Startup.h"
#include "core/app/TaskPool.h"
#include "core/discovery/DeviceDiscover.h"
#include "core/discovery/DeviceNotice.h"
#include "core/net/DeviceRefresh.h"
#include "core/net/HttpClient.h"
#include "core/net/RequestQueue.h"
#include "gui/main/LumadeskDlg.h"

#include <QApplication>

int CLumadeskApp::InitInstance(int& argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Lumatile");
    QApplication::setOrganizationName("Korvane");
    CHttpClient::GlobalInit();

    CStartup::PrepareLog(CommandLineText(argc, argv));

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
        // Closing released any sender blocked in a notice. Exchanges with
        // displays give up now, so the discovery thread and the workers
        // (whose refreshes hold references into the window's records) end
        // promptly, before the window goes.
        CHttpClient::CancelAll();
        discovery.Stop();
        DeviceRequestQueue::Instance().Shutdown();
        TaskPool::Instance().Shutdown();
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
