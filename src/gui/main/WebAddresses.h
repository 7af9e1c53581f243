// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

// Addresses of the maker's web site and update-check service. The base
// addresses are user settings (CSettings), which the environment overrides,
// so tests and the lab point them at servers of their own.
class CWebAddresses
{
public:
    // "http://" and a host, without a closing '/'.
    static QString Site();
    static QString UpdateService();

    static QString Manual();      // the site's /manual/<version>/
    static QString Download();    // the site's /download/
    static QString UpdateCheck(); // the service's /checkupdate?ver=<version>
};
