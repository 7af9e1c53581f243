// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/common/Settings.h"

#include "core/net/RequestQueue.h"
#include "core/util/GlobalUtils.h"

#include <QSettings>

#include <algorithm>
#include <cstdlib>

namespace {

QString WithoutClosingSlash(QString address)
{
    // Strips every closing slash, so an address ending in two slashes loses both.
    while (address.endsWith('/')) {
        address.chop(1);
    }
    return address;
}

} // namespace

QString CSettings::Value(const char* key, const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    // A variable set to an empty string counts as unset.
    if (value != nullptr && value[0] != '\0') {
        return QString::fromUtf8(value);
    }
    // Named explicitly, so the file is the same whoever names the application.
    const QSettings settings("Korvane", "Lumatile");
    // The file holds the hotspot password: whoever made it, it stays the user's alone.
    CGlobalUtils::RestrictToOwner(settings.fileName().toStdString());
    // The fallback applies only when the file has no such key.
    return settings.value(key, QString::fromUtf8(fallback)).toString();
}

QString CSettings::HotspotPassword()
{
    return Value("HotspotPassword", "LUMADESK_HOTSPOT_PASSWORD", "740195826");
}

bool CSettings::IsValidHotspotPassword(const QString& password)
{
    // Counts QString characters (UTF-16 units), 8 to 63 inclusive.
    return password.size() >= 8 && password.size() <= 63;
}

QString CSettings::SiteUrl()
{
    return WithoutClosingSlash(Value("SiteUrl", "LUMADESK_SITE_URL", "http://www.korvane.com"));
}

QString CSettings::UpdateServiceUrl()
{
    return WithoutClosingSlash(
        Value("UpdateUrl", "LUMADESK_UPDATE_URL", "http://update.korvane.com"));
}

int CSettings::ParallelUploads()
{
    constexpr int kDefault = 6;
    bool number = false;
    // The empty fallback fails toInt, so an unset value gives kDefault; a number is held to 1
    // through the queue's worker count, so "0" gives 1.
    const int wanted = Value("ParallelUploads", "LUMADESK_PARALLEL_UPLOADS", "").toInt(&number);
    return number ? std::clamp(wanted, 1, DeviceRequestQueue::kDefaultWorkers) : kDefault;
}
