// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "app/LumadeskApp.h"

int main(int argc, char** argv)
{
    CLumadeskApp app;
    return app.InitInstance(argc, argv);
}
