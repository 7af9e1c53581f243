#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Korvane
# SPDX-License-Identifier: Apache-2.0
# An FTP upload of a large file in the lab, by our client and by the curl
# command-line client, to the same pyftpdlib server on the display side.
# Prints the throughput ratio ours/curl and the peak memory of each side. The
# files go to TMPDIR, by default /dev/shm, so that disk writeback does not
# blur the comparison.
# Usage: bench/ftp-upload.sh [BUILD_DIR (build)] [MiB (256)] [rounds (3)]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
[[ -f "$dir/build.ninja" ]] || scripts/build "$dir"
cmake --build "$dir" --target bench_ftp_upload >/dev/null
export TMPDIR=${TMPDIR:-/dev/shm}
exec scripts/lab --no-sim -- "$dir/bin/bench_ftp_upload" "$@"
