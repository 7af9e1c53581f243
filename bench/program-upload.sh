#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Korvane
# SPDX-License-Identifier: Apache-2.0
# A program of many pictures uploaded in the lab to a simulated display that
# waits before every reply (a slow link's round trip): by UploadProgramAssets,
# by the curl command-line client in one command, and with a connection per
# operation. Prints the throughput of each and the ratio ours/curl. The files
# and the display's storage go to TMPDIR, by default /dev/shm, so that disk
# writeback does not blur the comparison.
# Usage: bench/program-upload.sh [BUILD_DIR (build)] [pictures (100)] [KiB (200)]
#                                [reply delay ms (15)] [rounds (3)]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
[[ -f "$dir/build.ninja" ]] || scripts/build "$dir"
cmake --build "$dir" --target bench_program_upload lumatile-sim >/dev/null
export LAB_BIN=$PWD/$dir/bin
export TMPDIR=${TMPDIR:-/dev/shm}
exec scripts/lab --displays 1 -- "$dir/bin/bench_program_upload" "$@"
