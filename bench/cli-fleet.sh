#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Korvane
# SPDX-License-Identifier: Apache-2.0
# lumadesk-cli on a fleet: "set --all brightness=50" on N simulated displays
# in the lab (default 200), as it runs (--jobs 16), beside the same N changes
# made one after another by the same binary (--jobs 1). Prints one discovery
# cycle alone for reference, each run's wall time, CPU time and peak memory,
# and the two targets: the parallel run within one discovery cycle + 1 s, and
# at least 8x faster than --jobs 1. Then "backup --all" of the fleet into one
# file, with its target: within one discovery cycle + 3 s. Exits 1 when a run
# fails or misses a display.
# Usage: bench/cli-fleet.sh [BUILD_DIR (build)] [N (200)]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
count=${2:-200}
[[ -f "$dir/build.ninja" ]] || scripts/build "$dir"
cmake --build "$dir" --target lumadesk-cli lumatile-sim >/dev/null
export LAB_BIN=$PWD/$dir/bin BENCH_COUNT=$count BENCH_DIR=$PWD/bench

exec scripts/lab --displays "$count" -- bash -c '
set -euo pipefail
cli=$LAB_BIN/lumadesk-cli
source "$BENCH_DIR/cli-measure.sh"

read -r cycle _ _ < <(measure "$cli" --json discover)
found=$(grep -o "\"sn\"" "$XDG_DATA_HOME/out" | wc -l)
echo "discovery cycle alone: ${cycle} s, ${found} of ${BENCH_COUNT} displays"

read -r parallel pcpu ppeak < <(measure "$cli" set --all brightness=50)
pok=$(grep -c ": brightness=50: ok$" "$XDG_DATA_HOME/out" || true)
echo "set --all (--jobs 16): ${parallel} s, CPU ${pcpu} s, peak ${ppeak} KiB, ${pok} displays ok"

read -r serial scpu speak < <(measure "$cli" --jobs 1 set --all brightness=50)
sok=$(grep -c ": brightness=50: ok$" "$XDG_DATA_HOME/out" || true)
echo "set --all --jobs 1:    ${serial} s, CPU ${scpu} s, peak ${speak} KiB, ${sok} displays ok"

read -r backup bcpu bpeak < <(measure "$cli" backup --all --out "$XDG_DATA_HOME/fleet.json")
bok=$(grep -c ": read, " "$XDG_DATA_HOME/out" || true)
echo "backup --all:          ${backup} s, CPU ${bcpu} s, peak ${bpeak} KiB, ${bok} displays read"

awk -v p="$parallel" -v c="$cycle" "BEGIN { printf \"parallel - one cycle: %.2f s (target: at most 1 s)\\n\", p - c }"
awk -v p="$parallel" -v s="$serial" "BEGIN { printf \"speed-up over --jobs 1: %.1fx (target: at least 8x)\\n\", s / p }"
awk -v b="$backup" -v c="$cycle" "BEGIN { printf \"backup - one cycle: %.2f s (target: at most 3 s)\\n\", b - c }"
[[ $found -eq $BENCH_COUNT && $pok -eq $BENCH_COUNT && $sok -eq $BENCH_COUNT && $bok -eq $BENCH_COUNT ]]
'
