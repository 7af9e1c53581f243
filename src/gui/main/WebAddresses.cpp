// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/main/WebAddresses.h"

#include "core/app/Constants.h"
#include "gui/common/Settings.h"

QString CWebAddresses::Site()
{
    return CSettings::SiteUrl();
}

QString CWebAddresses::UpdateService()
{
    return CSettings::UpdateServiceUrl();
}

QString CWebAddresses::Manual()
{
    // Site() has no closing '/', so each path added here begins with one; %1 takes APP_VERSION.
    return Site() + QStringLiteral("/manual/%1/").arg(APP_VERSION);
}

QString CWebAddresses::Download()
{
    return Site() + "/download/";
}

QString CWebAddresses::UpdateCheck()
{
    // The version is appended to the query as it stands.
    return UpdateService() + "/checkupdate?ver=" + APP_VERSION;
}
