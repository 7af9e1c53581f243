#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Korvane
# SPDX-License-Identifier: Apache-2.0
# The UI thread's largest pause while each window action waits for a silent
# display and for one that answers after 1 s (some while another process
# holds the library or the group store for 2 s), and while the main window lists
# the lab's 200 displays with one of them silent, in the lab, offscreen: one
# line per action and display, then the worst against the 100 ms target.
# Then, in a lab of 1000 displays and a process of its own, the main window
# listing and refreshing them while 50 go and come back: the largest gap per
# phase, the time until every row is listed, the peak resident memory, each
# against its target. Exit status 1 when a target is missed.
# Usage: bench/ui-stall.sh [BUILD_DIR (build)] [TEXT]
#   TEXT: only the rows whose name holds it (e.g. "main window"); "1000"
#   runs only the large list
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
text=${2:-}
[[ -f "$dir/build.ninja" ]] || scripts/build "$dir"
cmake --build "$dir" --target bench_ui_stall lumatile-sim >/dev/null
export LAB_BIN=$PWD/$dir/bin

# The bench's own lines only: the simulator's start and the client's log
# lines about the displays that went away are not results.
run()
{
    scripts/lab --displays "$1" -- env QT_QPA_PLATFORM=offscreen \
        scripts/with-temp-home "$dir/bin/bench_ui_stall" "${@:2}" |
        grep -v '^[0-9-]* [0-9:]* \[[0-9]*\] <'
}

rc=0
if [[ "$text" != 1000 ]]; then
    run 200 "$text" || rc=1
fi
if [[ -z "$text" || "$text" == 1000 || "main window: 1000 displays, 50 coming and going" == *"$text"* ]]; then
    run 1000 || rc=1
fi
exit "$rc"
