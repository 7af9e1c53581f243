#!/usr/bin/env bash
# The UI thread's largest pause while each window action waits for a silent
# display and for one that answers after 1 s (some while another process
# holds the library or the group store for 2 s), and while the main window lists
# the lab's 200 displays with one of them silent, in the lab, offscreen: one
# line per action and display, then the worst against the 100 ms target (exit
# status 1 when missed).
# Usage: bench/ui-stall.sh [BUILD_DIR (build)] [TEXT]
#   TEXT: only the rows whose name holds it (e.g. "main window")
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
[[ -f "$dir/build.ninja" ]] || scripts/build "$dir"
cmake --build "$dir" --target bench_ui_stall lumatile-sim >/dev/null
export LAB_BIN=$PWD/$dir/bin
exec scripts/lab --displays 200 -- env QT_QPA_PLATFORM=offscreen \
    scripts/with-temp-home "$dir/bin/bench_ui_stall" "${@:2}"
