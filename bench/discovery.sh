#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Korvane
# SPDX-License-Identifier: Apache-2.0
# One discovery cycle with the real time constants against N simulated
# displays in the lab (default 200): prints how many were found (all of them,
# or the exit status is 1), the cycle's wall time against the 2000 ms quiet
# window, and the client's CPU time.
# Usage: bench/discovery.sh [BUILD_DIR (build)] [N (200)]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
count=${2:-200}
[[ -f "$dir/build.ninja" ]] || scripts/build "$dir"
cmake --build "$dir" --target bench_discovery lumatile-sim >/dev/null
export LAB_BIN=$PWD/$dir/bin
exec scripts/lab --displays "$count" -- "$dir/bin/bench_discovery" "$count"
