#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Korvane
# SPDX-License-Identifier: Apache-2.0
# lumadesk-cli scan: "scan 10.78.0.0/22" in the lab with N simulated displays
# (default 200) on that routed /22, and "scan 10.77.0.0/22" of the LAN where no
# display answers. The peer, measured in the same run over the same
# addresses: curl fetching each description page, 256 at once in one process,
# with the same 1 s connect limit. Prints each run's wall time, CPU time,
# peak memory and displays found, the ratios to the peer, and the targets:
# the /22 with N displays under 5 s, the empty /22 under 10 s.
# Then, in a lab of its own, the /22 with 1000 routed displays whose replies
# never end (the page, then spaces without end): none of them may be found,
# the CLI's peak memory stays under 100 MB (beside curl's over the same
# pages) and the simulator's under 300 MB (printed with its resident memory
# before the scan). Exits 1 when a run fails, misses a display, finds an
# endless one or misses a memory target.
# Usage: bench/cli-scan.sh [BUILD_DIR (build)] [N (200)]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
count=${2:-200}
[[ -f "$dir/build.ninja" ]] || scripts/build "$dir"
cmake --build "$dir" --target lumadesk-cli lumatile-sim >/dev/null
export LAB_BIN=$PWD/$dir/bin BENCH_COUNT=$count BENCH_DIR=$PWD/bench

# What both labs run first.
helpers='
set -euo pipefail
cli=$LAB_BIN/lumadesk-cli
source "$BENCH_DIR/cli-measure.sh"

# The host addresses of the /22 whose first two octets are given.
hosts()
{
    local c d
    for c in 0 1 2 3; do
        for d in $(seq 0 255); do
            [[ "$c.$d" == 0.0 || "$c.$d" == 3.255 ]] || echo "$1.$c.$d"
        done
    done
}

# curl in one process, its own 256 transfers at once, each page to nowhere.
peer()
{
    hosts "$1" | sed "s|.*|url = \"http://&/device_info.html\"\noutput = \"/dev/null\"|" |
        curl -s --parallel --parallel-max 256 --connect-timeout 1 -m 3 \
            -w "%{http_code}\n" -K - 2>/dev/null || true
}
export -f hosts peer
'

scripts/lab --displays 0 --remote "$count" -- bash -c "$helpers"'
report()
{
    local what=$1 network=$2 expected=$3 target=$4
    read -r wall cpu peak < <(measure "$cli" --json scan "$network.0.0/22")
    found=$({ grep -o "\"sn\"" "$XDG_DATA_HOME/out" || true; } | wc -l)
    read -r pwall pcpu ppeak < <(measure bash -c "peer $network")
    pfound=$(grep -c "^200$" "$XDG_DATA_HOME/out" || true)
    echo "$what: lumadesk-cli scan ${wall} s, CPU ${cpu} s, peak ${peak} KiB, ${found} of ${expected} found"
    echo "$what: curl, 256 at once ${pwall} s, CPU ${pcpu} s, ${pfound} pages"
    ratio=$(awk -v w="$wall" -v p="$pwall" "BEGIN { printf \"%.2f\", w / p }")
    echo "$what: scan / curl wall time: $ratio; ${wall} s (target: under $target s)"
    [[ $found -eq $expected ]]
}

report "/22 with $BENCH_COUNT displays" 10.78 "$BENCH_COUNT" 5
report "empty /22" 10.77 0 10
'

scripts/lab --displays 0 --remote 1000 -- bash -c "$helpers"'
what="/22 with 1000 endless displays"
# The lab runs in a PID namespace of its own: this is its simulator.
sim=$(pidof lumatile-sim)
status() { awk -v key="$1:" "\$1 == key { print \$2 }" "/proc/$sim/status"; }

# Every routed display answers each request with its reply and then spaces
# without end; set through the first display'"'"'s control path.
echo "{\"endless\":true}" >"$XDG_DATA_HOME/faults.json"
set=$(curl -s -X PUT --data "@$XDG_DATA_HOME/faults.json" -o /dev/null -w "%{http_code}\n" \
    "http://10.78.0.11/_sim/faults?serial=LTREM[0000001-0001000]" | grep -c "^200$" || true)
[[ $set -eq 1000 ]] || { echo "faults set on $set of 1000 displays" >&2; exit 1; }
idle=$(status VmRSS)

read -r wall cpu peak < <(measure "$cli" --json scan 10.78.0.0/22)
found=$({ grep -o "\"sn\"" "$XDG_DATA_HOME/out" || true; } | wc -l)
read -r pwall pcpu ppeak < <(measure bash -c "peer 10.78")
simpeak=$(status VmHWM)
echo "$what: lumadesk-cli scan ${wall} s, CPU ${cpu} s, peak ${peak} KiB (target: under 100 MB), ${found} of 0 found"
echo "$what: curl, 256 at once, 3 s a page ${pwall} s, CPU ${pcpu} s, peak ${ppeak} KiB"
ratio=$(awk -v a="$peak" -v b="$ppeak" "BEGIN { printf \"%.2f\", a / b }")
echo "$what: scan / curl peak memory: $ratio"
echo "$what: lumatile-sim ${idle} KiB resident before the scan, peak ${simpeak} KiB (target: under 300 MB)"
((found == 0 && peak * 1024 < 100000000 && simpeak * 1024 < 300000000))
'
