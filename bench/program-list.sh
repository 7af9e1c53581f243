#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Korvane
# SPDX-License-Identifier: Apache-2.0
# Peak memory against a display whose program list fills the 8 MiB reply
# ceiling with tiny entries (about 254,000): "lumadesk-cli --json program
# list" on it (target: below 150 MB resident), and the window, offscreen, from
# start until it has read that display's list as a new row (target: below
# 200 MB). The list is refused as hostile either way. Exits 1 when a target
# is missed.
# Usage: bench/program-list.sh [BUILD_DIR (build)]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
[[ -f "$dir/build.ninja" ]] || scripts/build "$dir"
cmake --build "$dir" --target lumadesk lumadesk-cli lumatile-sim >/dev/null
export LAB_BIN=$PWD/$dir/bin

exec scripts/lab --displays 2 -- bash -c '
set -euo pipefail
readonly PYTHON=/usr/bin/python3
home=$(mktemp -d)
export XDG_DATA_HOME=$home XDG_CONFIG_HOME=$home QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$home
app=
trap "[[ -n \$app ]] && kill \$app 2>/dev/null; rm -rf \"\$home\"" EXIT

# The first display serves the list; the second carries the control request.
curl -sf -X PUT --data "{\"program_list_bytes\":8388608}" \
    "http://10.77.0.12/_sim/faults?serial=LTSIM0000001" >/dev/null
bytes=$(curl -s http://10.77.0.11/api/vsns.json | wc -c)
echo "program list: $bytes bytes"

/usr/bin/time -o "$home/time" -f "%M" "$LAB_BIN/lumadesk-cli" --json program list \
    --display 10.77.0.11 >"$home/out" 2>"$home/err" || true
cli_kib=$(tail -n 1 "$home/time")
grep -q "more than 10000 programs" "$home/err" ||
    { echo "the list was not refused:" >&2; cat "$home/err" >&2; exit 1; }
echo "lumadesk-cli --json program list: peak ${cli_kib} KiB (target: below 150 MB)"

# The window reads the list while it refreshes the new row; the journal shows
# when that GET has been answered.
"$LAB_BIN/lumadesk" 1 &
app=$!
read_list()
{
    curl -sf "http://10.77.0.12/_sim/journal?serial=LTSIM0000001" | "$PYTHON" -c "
import json, sys
sys.exit(0 if any(e.get(\"path\") == \"/api/vsns.json\" for e in json.load(sys.stdin)) else 1)"
}
deadline=$((SECONDS + 60))
until read_list; do
    ((SECONDS < deadline)) || { echo "the window never read the list" >&2; exit 1; }
    sleep 0.2
done
# Time for the reply to arrive and be counted, refused and dropped.
sleep 5
window_kib=$(awk "/^VmHWM:/ { print \$2 }" "/proc/$app/status")
echo "window adding the display: peak ${window_kib} KiB (target: below 200 MB)"
# 150 MB and 200 MB in KiB.
[[ $cli_kib -lt 146484 && $window_kib -lt 195312 ]]
'
