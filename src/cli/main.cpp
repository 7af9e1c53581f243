// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/CliApp.h"
#include "core/net/HttpClient.h"

// Runs the CLI between global HTTP init and cleanup; the inner scope destroys the app before
// cleanup.
int main(int argc, char** argv)
{
    CHttpClient::GlobalInit();
    int status = 0;
    {
        CCliApp app;
        status = app.Run(argc, argv);
    }
    CHttpClient::GlobalCleanup();
    return status;
}
