#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Korvane
# SPDX-License-Identifier: Apache-2.0
# A program of 200 MB (four videos of 50 MB) to a group of six simulated
# displays, each behind a link of its own shaped to RATE (scripts/lab
# --link-rate): by the window's group upload (the real program list, driven
# offscreen with mouse clicks), by lumadesk-cli program upload --group, and by
# lumadesk-cli to one member alone, the peer both group uploads are held to
# (target: each within 1.15 times its time). The displays are cleared between
# the runs, so each sends every file. Prints the seconds and peak memory of
# each, then the two ratios as its last lines. Files and the displays' storage
# go to TMPDIR, by default /dev/shm.
# Usage: bench/group-upload.sh [BUILD_DIR (build)] [RATE (100mbit)] [MB per video (50)]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
rate=${2:-100mbit}
mb=${3:-50}
[[ -f "$dir/build.ninja" ]] || scripts/build "$dir"
cmake --build "$dir" --target bench_group_upload lumadesk-cli lumatile-sim >/dev/null
export LAB_BIN=$PWD/$dir/bin
export TMPDIR=${TMPDIR:-/dev/shm}

# On the client side of the lab, with a private data folder.
run='
set -euo pipefail
bin=$1 mb=$2
cli=$bin/lumadesk-cli
members=(10.77.0.11 10.77.0.12 10.77.0.13 10.77.0.14 10.77.0.15 10.77.0.16)
media=$(mktemp -d "$TMPDIR/group-upload.XXXXXX")
trap "rm -rf \"$media\"" EXIT
videos=()
for i in 1 2 3 4; do
    # An ISO media box first, so the library takes it for a video; the
    # number makes each file a digest of its own.
    { printf "\0\0\0\x18ftypisom%08d" "$i"; head -c $((mb * 1000 * 1000 - 20)) /dev/zero; } \
        >"$media/clip$i.mp4"
    videos+=("$media/clip$i.mp4")
done
"$cli" program create Bench "${videos[@]}" >/dev/null
targets=()
for ip in "${members[@]}"; do targets+=(--display "$ip"); done
"$cli" group create Bench "${targets[@]}" >/dev/null
clear_displays() {
    for ip in "${members[@]}"; do
        curl -sf -X DELETE "http://$ip/api/clrprgms" >/dev/null
        curl -sf -X DELETE "http://$ip/api/clrresunused" >/dev/null
    done
}
# Prints "SECONDS PEAK_KB" of a command line that must succeed.
timed() {
    /usr/bin/time -f "%e %M" -o "$media/time" "$@" >"$media/out" 2>"$media/err" || {
        echo "failed: $*" >&2
        cat "$media/out" "$media/err" >&2
        return 1
    }
    tail -n 1 "$media/time"
}
read -r alone alone_kb < <(timed "$cli" program upload Bench --display "${members[0]}")
clear_displays
read -r _ window_kb < <(timed "$bin/bench_group_upload" Bench 6)
window=$(tail -n 1 "$media/out")
clear_displays
read -r cli_group cli_kb < <(timed "$cli" program upload Bench --group Bench)
echo "alone (lumadesk-cli, one display)   ${alone} s   peak ${alone_kb} KiB"
echo "window group upload (6 displays)    ${window} s   peak ${window_kb} KiB"
echo "lumadesk-cli --group (6 displays)   ${cli_group} s   peak ${cli_kb} KiB"
awk -v w="$window" -v c="$cli_group" -v a="$alone" \
    "BEGIN { printf \"window/alone %.3f\\ncli/alone %.3f\\n\", w / a, c / a }"
'
echo "$((4 * mb)) MB program, six displays each behind --link-rate $rate"
exec scripts/lab --displays 6 --link-rate "$rate" -- env QT_QPA_PLATFORM=offscreen \
    scripts/with-temp-home bash -c "$run" bench "$PWD/$dir/bin" "$mb"
