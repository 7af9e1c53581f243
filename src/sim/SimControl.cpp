// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "sim/SimControl.h"

#include "core/util/GlobalUtils.h"
#include "sim/SimDisplay.h"
#include "sim/SimHost.h"
#include "sim/SimJournal.h"

// Routes a request by its second path segment and its method; any other pairing, including a wrong
// method on a known path, gets 404.
SimReply CSimControl::Handle(const SimRequest& request, CSimDisplay& display)
{
    CSimDisplay* target = &display;
    const std::string serial = request.QueryValue("serial");
    // A serial in the query moves the request to that display instead of the one whose port was
    // reached; an unknown serial gets 404 before anything else.
    if (!serial.empty()) {
        target = m_host.FindDisplay(serial);
        if (target == nullptr) {
            return SimReply::Error(404, "no display with serial number " + serial);
        }
    }
    // Only a path of exactly two segments selects an action; "/_sim/state/x" gives an empty name
    // and ends at 404.
    const std::string what = request.segments.size() == 2 ? request.segments[1] : "";
    const std::string& method = request.method;
    Json::Value body;
    std::string error;
    // The body is parsed for every request, but only the PUT branches read parsed.
    const bool parsed = CGlobalUtils::ParseJson(request.body, body) && body.isObject();

    if (what == "journal") {
        // ?all=1 passes an empty owner in place of the target's serial.
        const std::string owner = request.QueryValue("all") == "1" ? "" : target->Serial();
        if (method == "GET") {
            return SimReply::Json(m_host.Journal().Entries(owner));
        }
        if (method == "DELETE") {
            m_host.Journal().Clear(owner);
            return SimReply::Accepted();
        }
    } else if (what == "state") {
        if (method == "GET") {
            return SimReply::Json(target->StateJson());
        }
        if (method == "PUT") {
            // A body that is not a JSON object gets "expected a JSON object"; otherwise the
            // display's own error is returned. On success the reply is the whole state after the
            // merge.
            if (!parsed || !target->MergeState(body, error)) {
                return SimReply::Error(400, parsed ? error : "expected a JSON object");
            }
            return SimReply::Json(target->StateJson());
        }
    } else if (what == "faults") {
        if (method == "GET") {
            return SimReply::Json(target->FaultsJson());
        }
        if (method == "PUT") {
            if (!parsed || !target->SetFaults(body, error)) {
                return SimReply::Error(400, parsed ? error : "expected a JSON object");
            }
            return SimReply::Json(target->FaultsJson());
        }
    } else if (what == "programs" && method == "GET") {
        return SimReply::Json(target->ProgramsJson());
    } else if (what == "displays" && method == "GET") {
        // The display list comes from the host summary whatever the target.
        return SimReply::Json(m_host.Summary()["displays"]);
    }
    return SimReply::Error(404, "no such control request");
}
