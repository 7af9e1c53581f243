#include "app/LumadeskApp.h"

#include "core/app/Startup.h"
#include "core/app/TaskPool.h"
#include "gui/main/LumadeskDlg.h"

#include <QApplication>
#include <curl/curl.h>

int CLumadeskApp::InitInstance(int& argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Lumatile");
    QApplication::setOrganizationName("Korvane");
    curl_global_init(CURL_GLOBAL_DEFAULT);

    CStartup::PrepareLog(CommandLineText(argc, argv));

    {
        CLumadeskDlg dialog;
        dialog.exec();
    }

    // The window is gone: stop the workers before the network library goes.
    TaskPool::Instance().Shutdown();
    curl_global_cleanup();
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
