#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Korvane
# SPDX-License-Identifier: Apache-2.0
# lumadesk-cli watch --schedules in the lab (two displays, the first
# scheduled): the schedule's value is written at the first round; a
# brightness changed by hand returns at the next round; a display that was
# silent, and changed meanwhile, gets its value in the round it answers
# again; a damaged file keeps the last good schedule and the metric of its
# validity goes to 0; with --schedule-changes-only a change by hand stays.
# Usage (inside the lab): watch-schedule-lab-test.sh LUMADESK_CLI
set -euo pipefail
cli=$(realpath -e "${1:?usage: watch-schedule-lab-test.sh LUMADESK_CLI}")
scratch=$(mktemp -d)
export XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
watch_pid=
cleanup()
{
    [[ -n $watch_pid ]] && kill "$watch_pid" 2>/dev/null && wait "$watch_pid" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail()
{
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# The second display's control path reaches the first.
control=http://10.77.0.12/_sim
first=LTSIM0000001

schedule=$scratch/schedules.json
cat >"$schedule" <<'EOF_FILE'
{"version": 1, "schedules": [{"name": "Lobby", "targets": [{"serial": "LTSIM0000001"}],
  "entries": [{"days": "daily", "start": "00:00", "brightness": 37}]}]}
EOF_FILE

out=$scratch/out err=$scratch/err metrics=$scratch/metrics.prom
start_watch()
{
    : >"$out"
    : >"$err"
    "$cli" --json watch --interval 1 --schedules "$schedule" --metrics-file "$metrics" "$@" \
        >"$out" 2>"$err" &
    watch_pid=$!
}
stop_watch()
{
    kill -TERM "$watch_pid"
    wait "$watch_pid" || fail "the watch ended with $?"
    watch_pid=
}
# The events of the first display, one "event field old new" per line.
events()
{
    python3 -c '
import json, sys
for line in open(sys.argv[1]):
    e = json.loads(line)
    if e["sn"] == sys.argv[2]:
        print(" ".join(str(e.get(k, "")) for k in ("event", "field", "old", "new")).strip())
' "$out" "$first"
}
# Waits up to 20 s for the first display's events to end with these lines.
wait_events()
{
    local want=$1 deadline=$((SECONDS + 20))
    until [[ "$(events)" == *"$want" ]]; do
        if ((SECONDS > deadline)); then
            fail "waited for: $want"$'\n'"events were:"$'\n'"$(events)"
            return 1
        fi
        sleep 0.2
    done
}
rounds()
{
    sed -n 's/^lumatile_watch_rounds_total //p' "$metrics" 2>/dev/null || echo 0
}

start_watch
wait_events $'appeared\nscheduled brightness 50 37' || true

# By hand: the next round puts it back.
"$cli" set --display 10.77.0.11 brightness=80 >/dev/null
wait_events $'changed brightness 37 80\nscheduled brightness 80 37' || true

# Silent, and changed while silent: back at once when it answers.
curl -sf -X PUT -d '{"silent": true, "http": "refuse"}' "$control/faults?serial=$first" >/dev/null
wait_events $'disappeared' || true
curl -sf -X PUT -d '{"brightness": 204}' "$control/state?serial=$first" >/dev/null
curl -sf -X PUT -d '{}' "$control/faults?serial=$first" >/dev/null
wait_events $'disappeared\nappeared\nchanged brightness 37 80\nscheduled brightness 80 37' || true
# The write came in the round the display answered again.
python3 - "$out" "$first" <<'EOF_PY' || fail "the value came later than the round the display answered in"
import json, sys
events = [json.loads(l) for l in open(sys.argv[1])]
events = [e for e in events if e["sn"] == sys.argv[2]]
appeared = [e for e in events if e["event"] == "appeared"][-1]
scheduled = [e for e in events if e["event"] == "scheduled"][-1]
sys.exit(0 if appeared["time"] == scheduled["time"] else 1)
EOF_PY

# A file edited into damage: the last good one stays, the metric says so.
echo '{"version": 1, "schedules": [' >"$schedule"
deadline=$((SECONDS + 20))
until grep -q '^lumatile_schedule_file_valid 0$' "$metrics" 2>/dev/null; do
    ((SECONDS > deadline)) && { fail "the metric never said the file is damaged"; break; }
    sleep 0.2
done
grep -q "the last good one stays: $schedule:2:1:" "$err" || fail "standard error said: $(cat "$err")"
"$cli" set --display 10.77.0.11 brightness=81 >/dev/null
wait_events $'changed brightness 37 81\nscheduled brightness 81 37' || true
writes=$(sed -n 's/^lumatile_schedule_writes_total //p' "$metrics")
[[ $writes == 4 ]] || fail "lumatile_schedule_writes_total is $writes, not 4"
stop_watch

# Only at an entry's start: a change by hand stays.
cat >"$schedule" <<'EOF_FILE'
{"version": 1, "schedules": [{"name": "Lobby", "targets": [{"serial": "LTSIM0000001"}],
  "entries": [{"days": "daily", "start": "00:00", "brightness": 37}]}]}
EOF_FILE
start_watch --schedule-changes-only
wait_events $'appeared' || true
"$cli" set --display 10.77.0.11 brightness=66 >/dev/null
wait_events $'changed brightness 37 66' || true
# Three more rounds, and nothing was written.
target=$(($(rounds) + 3))
deadline=$((SECONDS + 20))
until (($(rounds) >= target)) || ((SECONDS > deadline)); do
    sleep 0.2
done
[[ "$(events)" == $'appeared\nchanged brightness 37 66' ]] ||
    fail "with --schedule-changes-only the events were: $(events)"
stop_watch

((failures == 0)) && echo "watch schedule lab test: all checks passed"
exit $((failures > 0))
