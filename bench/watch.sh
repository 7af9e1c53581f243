#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Korvane
# SPDX-License-Identifier: Apache-2.0
# lumadesk-cli watch over the lab's 500 displays, one round every 0.2 s
# (rounds that take longer follow at once) for 1000 rounds or as many as fit
# in the time budget (default 240 s), while a tenth of the displays go silent
# for 4 rounds and come back for 4. Prints, each against its target and as a
# ratio to its peer of the same run (the 10th round is the peer of the
# last): resident memory after the 10th and the last round (within 5 %),
# open file descriptors then (equal), CPU time per round; then 50 fetches of
# /metrics of the 500 displays (median and worst under 50 ms) beside 50
# fetches of one display's own page from the simulator by the same curl.
# Exit status 1 when a target is missed.
# Usage: bench/watch.sh [BUILD_DIR (build)] [ROUNDS (1000)] [SECONDS (240)] [INTERVAL (0.2)]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
[[ -f "$dir/build.ninja" ]] || scripts/build "$dir"
cmake --build "$dir" --target lumadesk-cli lumatile-sim >/dev/null
export LAB_BIN=$PWD/$dir/bin BENCH_DIR=$PWD/bench BENCH_ROUNDS=${2:-1000} \
    BENCH_SECONDS=${3:-240} BENCH_INTERVAL=${4:-0.2}

exec scripts/lab --displays 500 -- bash -c '
set -euo pipefail
source "$BENCH_DIR/cli-measure.sh"
work=$XDG_DATA_HOME
port=9464

# "serial address" of each display; the last one, never silenced, takes
# the control requests.
mapfile -t displays < <(python3 -c "
import json, os
for d in json.load(open(os.environ[\"LAB_SIM_CONFIG\"]))[\"displays\"]:
    print(d[\"serial\"], d[\"addresses\"][0])")
count=${#displays[@]}
control=${displays[count - 1]#* }
urls=()
for ((i = 0; i < count / 10; i++)); do
    urls+=("http://$control/_sim/faults?serial=${displays[i]%% *}")
done
faults()
{
    curl -sf -X PUT -H "Content-Type: application/json" -d "$1" "${urls[@]}" >/dev/null
}

"$LAB_BIN/lumadesk-cli" --json watch --interval "$BENCH_INTERVAL" --metrics-listen "$port" \
    --metrics-file "$work/metrics.prom" >"$work/events" 2>"$work/err" &
watch=$!
toggler=
cleanup()
{
    [[ -n "$toggler" ]] && kill "$toggler" 2>/dev/null
    kill "$watch" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

rounds()
{
    sed -n "s/^lumatile_watch_rounds_total \([0-9]*\)$/\1/p" "$work/metrics.prom" 2>/dev/null || true
}
# "round rss_kib fds cpu_ticks seconds" once at least $1 rounds are done.
sample()
{
    local done
    while done=$(rounds); [[ -z "$done" || "$done" -lt $1 ]]; do
        kill -0 "$watch" 2>/dev/null || { echo "the watch ended:" >&2; cat "$work/err" >&2; exit 1; }
        if [[ -n "${2:-}" ]] && (($(date +%s) >= $2)); then
            break
        fi
        sleep 0.02
    done
    local stat rss fds=1000000 now
    read -r -a stat <"/proc/$watch/stat"
    rss=$(awk "/^VmRSS:/ { print \$2 }" "/proc/$watch/status")
    now=$(date +%s.%N)
    # Rounds follow each other with requests in flight: the fewest open
    # during the next round are the ones kept between rounds.
    while (($(rounds) == done)); do
        fds=$(($(ls "/proc/$watch/fd" | wc -l) < fds ? $(ls "/proc/$watch/fd" | wc -l) : fds))
        sleep 0.02
    done
    echo "$done $rss $fds $((stat[13] + stat[14])) $now"
}

read -r r1 rss1 fd1 cpu1 t1 < <(sample 10)
# Silent for 4 rounds (3 missed make a display offline), then back for 4.
after_rounds()
{
    local start
    start=$(rounds)
    while (($(rounds) < ${start:-0} + $1)); do
        sleep 0.1
    done
}
(while true; do faults "{\"silent\":true}"; after_rounds 4; faults "{}"; after_rounds 4; done) &
toggler=$!
read -r r2 rss2 fd2 cpu2 t2 < <(sample "$BENCH_ROUNDS" $(($(date +%s) + BENCH_SECONDS)))
kill "$toggler"
wait "$toggler" 2>/dev/null || true
toggler=
faults "{}"

hz=$(getconf CLK_TCK)
gone=$(grep -c "\"disappeared\"" "$work/events" || true)
echo "lumadesk-cli watch, $count displays, --interval $BENCH_INTERVAL, $((count / 10)) silent for 4 rounds and back for 4:"
echo "  rounds: $r2 of $BENCH_ROUNDS (budget $BENCH_SECONDS s; $(awk "BEGIN { printf \"%.3f\", ($t2 - $t1) / ($r2 - $r1) }") s a round after the 10th), $gone disappearances seen"
awk -v a="$rss1" -v b="$rss2" -v r="$r1" -v s="$r2" "BEGIN { printf \"  resident memory: round %d %d KiB, round %d %d KiB, last / 10th %.3f (target: at most 1.05)\\n\", r, a, s, b, b / a }"
echo "  open file descriptors (fewest during the next round): round $r1 $fd1, round $r2 $fd2 (target: equal)"
awk -v c="$((cpu2 - cpu1))" -v c1="$cpu1" -v n="$((r2 - r1))" -v r="$r1" -v hz="$hz" "BEGIN { printf \"  CPU time a round: %.1f ms after round %d, %.1f ms in rounds 1-%d (start included), ratio %.2f\\n\", 1000 * c / hz / n, r, 1000 * c1 / hz / r, r, (c / n) / (c1 / r) }"

# /metrics while the rounds go on, beside one display page of the simulator.
fetch()
{
    for ((i = 0; i < 50; i++)); do
        curl -sf -o "$work/body" -w "%{time_total}\n" "$1"
    done | sort -n | awk "{ t[NR] = \$1 } END { print t[int((NR + 1) / 2)], t[NR] }"
}
read -r median worst < <(fetch "http://127.0.0.1:$port/metrics")
up=$(grep -c "^lumatile_display_up{" "$work/body" || true)
read -r pmedian pworst < <(fetch "http://$control/device_info.html")
awk -v m="$median" -v w="$worst" -v pm="$pmedian" -v pw="$pworst" -v up="$up" "BEGIN { printf \"  /metrics (%d displays): median %.1f ms, worst %.1f ms (target: under 50 ms); one display page of the simulator: median %.1f ms, worst %.1f ms; ratio of the medians %.1f\\n\", up, 1000 * m, 1000 * w, 1000 * pm, 1000 * pw, m / pm }"

awk -v a="$rss1" -v b="$rss2" -v w="$worst" "BEGIN { exit !(b <= 1.05 * a && w < 0.05) }" &&
    [[ $fd1 -eq $fd2 && $up -eq $count ]]
'
