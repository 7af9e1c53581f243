// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

// The user's settings, kept by QSettings in the user's configuration folder
// under the maker's and the application's names. An environment variable set
// to a non-empty value overrides a setting, which is how tests and the lab
// choose their own values. The file, when there is one, is made readable by
// the user alone whenever it is read.
class CSettings
{
public:
    // The hotspot password a factory reset gives the display. A secret: never
    // logged. Key "HotspotPassword", variable LUMADESK_HOTSPOT_PASSWORD.
    static QString HotspotPassword();
    // A display's hotspot takes a password of 8 to 63 characters.
    static bool IsValidHotspotPassword(const QString& password);
    // "http://" and a host, without a closing '/'. Keys "SiteUrl" and
    // "UpdateUrl", variables LUMADESK_SITE_URL and LUMADESK_UPDATE_URL.
    static QString SiteUrl();
    static QString UpdateServiceUrl();
    // How many members of a group take an upload at once: key
    // "ParallelUploads", variable LUMADESK_PARALLEL_UPLOADS, default 6,
    // held to 1..16 (the request queue's workers; a value that is no number
    // counts as the default).
    static int ParallelUploads();

private:
    static QString Value(const char* key, const char* variable, const char* fallback);
};
