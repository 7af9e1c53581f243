#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Korvane
# SPDX-License-Identifier: Apache-2.0
# The real client in the lab beside three simulated displays (one plain, one
# also on the USB tether, one legacy), offscreen: every display is listed
# within the first discovery cycle, each gets the full refresh, and a display
# switched off leaves the list after the alive check. Run on the lab's client
# side: scripts/lab --displays 2 --usb --legacy 1 -- tests/lab/app-lab-test.sh
set -euo pipefail
readonly PYTHON=/usr/bin/python3
bin=${LAB_BIN:?run through scripts/lab}

home=$(mktemp -d)
export XDG_DATA_HOME=$home QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$home
log=$home/Korvane/Lumatile/Logs/Lumatile.log
"$bin/lumadesk" 3 &
app=$!
trap 'kill $app 2>/dev/null; wait $app 2>/dev/null || true; rm -rf "$home"' EXIT

failures=0
fail()
{
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for()
{
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.2
    done
}

listed()
{
    [[ $(grep -o "updting device info .*" "$log" 2>/dev/null | sort -u | wc -l) -ge $1 ]]
}

# The simulator's journal of one display holds a GET of every refreshed page.
refreshed()
{
    curl -sf "http://10.77.0.11/_sim/journal?serial=$1" | "$PYTHON" -c '
import json, sys
paths = {e["path"] for e in json.load(sys.stdin) if e.get("proto") == "http" and e.get("method") == "GET"}
wanted = {"/api/dimension.json", "/api/sendingcard.json", "/api/vsns.json",
          "/api/brightnessandcolortemp.json", "/api/inputmode.json"}
sys.exit(0 if wanted <= paths else 1)'
}

# The first cycle ends 2 s after the last reply; rows follow at once.
wait_for 6 listed 3 || fail "three rows did not appear within the first cycle"
for sn in LTSIM0000001 LTSIM0000002 LTX000001; do
    grep -q "updting device info $sn$" "$log" || fail "no row for $sn"
done
grep -q "updting device info LTSIM0000001" "$log" &&
    grep -q "USB connected device, nofitying immediately: LTSIM0000001" "$log" ||
    fail "the tethered display was not told at once"

for serial in LTSIM0000001 LTSIM0000002 LGSIM0000001; do
    wait_for 20 refreshed "$serial" || fail "no full refresh of $serial"
done

# Switched off: silent on discovery and on HTTP. Three silent cycles of about
# five seconds, then the alive check fails and the row goes.
curl -sf -X PUT --data '{"silent":true,"http":"refuse"}' \
    "http://10.77.0.11/_sim/faults?serial=LTSIM0000002" >/dev/null || fail "could not switch off"
wait_for 40 grep -q "LTSIM0000002 has lost connection, removing from the device list" "$log" ||
    fail "the switched-off display stayed listed"
grep -q "LTSIM0000001 has lost connection" "$log" && fail "a display still on was removed"

kill -0 $app || fail "the client ended by itself"
if ((failures)); then
    echo "--- client log:" >&2
    tail -40 "$log" >&2
    exit 1
fi
echo "app lab test: passed"
