// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "sim/SimHttpExchange.h"

class CSimDisplay;
class CSimHost;

// The control path under "/_sim/", served on every display's HTTP port for
// tests (the client never uses it). A request acts on the display whose
// port it reached, or on the one named by "?serial=", so a display that
// refuses connections can still be reached through another one.
//
//   GET|DELETE /_sim/journal[?all=1]   the requests received / forget them
//   GET|PUT    /_sim/state             the state / merge members into it
//   GET|PUT    /_sim/faults            the active faults / replace them
//   GET        /_sim/programs          stored programs, complete or not
//   GET        /_sim/displays          every display with its ports
class CSimControl
{
public:
    explicit CSimControl(CSimHost& host) : m_host(host) {}

    SimReply Handle(const SimRequest& request, CSimDisplay& display);

private:
    CSimHost& m_host;
};
