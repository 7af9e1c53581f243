#include "app/LumadeskApp.h"

#include "core/app/Startup.h"
#include "core/app/TaskPool.h"
#include "core/net/HttpClient.h"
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
        CLumadeskDlg dialog;
        dialog.exec();
    }

    // The window is gone: stop the workers before the network library goes.
    TaskPool::Instance().Shutdown();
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
