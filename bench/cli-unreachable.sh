#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Korvane
# SPDX-License-Identifier: Apache-2.0
# lumadesk-cli on addresses where nothing answers: "info --targets-file" of
# N unused addresses of the lab's LAN (default 500) at the default --jobs 16,
# beside "scan" of the same addresses by the same binary, the peer that gives
# an address up after its 1 s connect limit, 256 at once. Prints each run's
# wall time, CPU time and peak memory, the ratio and the target: the targets
# file tries its addresses as the scan does, so at most one connect limit per
# 256 addresses + 2 s, whatever --jobs. Exits 1 when a run does not fail every
# address or takes a display where there is none.
# Usage: bench/cli-unreachable.sh [BUILD_DIR (build)] [N (500)]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
count=${2:-500}
[[ -f "$dir/build.ninja" ]] || scripts/build "$dir"
cmake --build "$dir" --target lumadesk-cli lumatile-sim >/dev/null
export LAB_BIN=$PWD/$dir/bin BENCH_COUNT=$count BENCH_DIR=$PWD/bench

exec scripts/lab --no-sim -- bash -c '
set -euo pipefail
cli=$LAB_BIN/lumadesk-cli
source "$BENCH_DIR/cli-measure.sh"

# Host addresses of 10.77.0.0/16 from 10.77.0.100 on: the lab has no display there.
addresses=()
for ((i = 0; i < BENCH_COUNT; i++)); do
    addresses+=("10.77.$(((i + 100) / 256)).$(((i + 100) % 256))")
done
printf "%s\n" "${addresses[@]}" >"$XDG_DATA_HOME/site.txt"

# Every address fails, so the run exits 1: that is its expected end here.
failing()
{
    "$@" 2>/dev/null && return 1
    [[ $? -eq 1 ]]
}
export -f failing

read -r file fcpu fpeak < <(measure bash -c "failing \"\$@\"" _ "$cli" --json info \
    --targets-file "$XDG_DATA_HOME/site.txt")
failed=$({ grep -o "no display answers at" "$XDG_DATA_HOME/out" || true; } | wc -l)
read -r scan scpu speak < <(measure "$cli" --json scan "${addresses[@]}")
found=$({ grep -o "\"sn\"" "$XDG_DATA_HOME/out" || true; } | wc -l)
echo "info --targets-file, $BENCH_COUNT unused addresses: ${file} s, CPU ${fcpu} s, peak ${fpeak} KiB, ${failed} failed"
echo "scan of the same addresses:                  ${scan} s, CPU ${scpu} s, peak ${speak} KiB, ${found} found"
awk -v f="$file" -v s="$scan" -v n="$BENCH_COUNT" "BEGIN { printf \"targets file / scan wall time: %.2f; %.2f s (target: at most %d s)\\n\", f / s, f, int((n + 255) / 256) + 2 }"
[[ $failed -eq $BENCH_COUNT && $found -eq 0 ]]
'
