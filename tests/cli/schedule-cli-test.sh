#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Korvane
# SPDX-License-Identifier: Apache-2.0
# lumadesk-cli schedule, without a network: add checks against the library
# and the groups and changes nothing when refused; two CLIs adding at once
# keep every schedule; check prints each problem with its place; preview
# prints the starts in the file's zone across a daylight-saving night.
# Usage: schedule-cli-test.sh LUMADESK_CLI
set -euo pipefail
cli=$(realpath -e "${1:?usage: schedule-cli-test.sh LUMADESK_CLI}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
file=$XDG_CONFIG_HOME/Korvane/Lumatile/schedules.json
failures=0
fail()
{
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

convert -size 16x16 xc:orange "$scratch/breakfast.jpg"
"$cli" program create Breakfast "$scratch/breakfast.jpg" >/dev/null || fail "program create failed"

"$cli" schedule add Lobby --serial LT1 --address 10.0.0.5 --scan 10.0.0.0/30 --time-zone Europe/Berlin \
    --location 52.52,13.405 --entry "mon-fri 07:00 brightness=80 program=Breakfast" \
    --entry "daily sunset+00:30 brightness=30" >/dev/null || fail "a good schedule was refused"
before=$(sha256sum "$file")

# Refusals: each names the member at fault; the file stays as it was.
while IFS='|' read -r words expected; do
    # An underscore stands for a space inside one argument.
    read -ra args <<<"$words"
    args=("${args[@]//_/ }")
    if err=$("$cli" schedule add "${args[@]}" 2>&1 >/dev/null); then
        fail "accepted: $words"
    elif [[ "$err" != *"$expected"* ]]; then
        fail "$words: said $err"
    fi
done <<'EOF_CASES'
Other --serial LT2 --entry daily_07:00_program=Dinner|schedules[1].entries[0].program: there is no program "Dinner"
Other --group Atrium --entry daily_07:00_brightness=5|schedules[1].targets[0].group: there is no group "Atrium"
Other --serial LT2 --entry daily_07:00_brightness=101|schedules[1].entries[0].brightness
Other --serial LT2 --entry daily_7:00_brightness=5|"7:00" is no start
Other --serial LT2 --entry daily_07:00_brightness=5 --time-zone Europe/Paris_Nord|is no known time zone
Other --scan 10.0.0.0/33 --entry daily_07:00_brightness=5|schedules[1].targets[0].scan
Lobby --serial LT2 --entry daily_07:00_brightness=5|There is a schedule "Lobby" already
EOF_CASES
[[ "$(sha256sum "$file")" == "$before" ]] || fail "a refused add changed the file"

# Two CLIs adding at once keep all of both.
for side in a b; do
    (for i in $(seq 1 15); do
        "$cli" schedule add "$side$i" --serial "LT$side$i" --entry "daily 0$((i % 10)):00 brightness=$i" >/dev/null ||
            echo "add $side$i failed" >&2
    done) &
done
wait
count=$("$cli" --json schedule list | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["schedules"]))')
[[ $count == 31 ]] || fail "after two CLIs added 15 each: $count schedules"
"$cli" schedule remove a3 >/dev/null || fail "remove failed"
"$cli" schedule show a3 >/dev/null 2>&1 && fail "a removed schedule is shown"

# A file edited into damage: every problem, each with line and column.
cat >"$scratch/bad.json" <<'EOF_BAD'
{"version": 1, "time_zone": "Europe/Berlin",
 "schedules": [{"name": "A", "targets": [{"serial": "LT1"}],
   "entries": [{"days": "mon-fry", "start": "07:00", "brightness": 5},
               {"days": "daily", "start": "sunset", "brightness": 500}]}]}
EOF_BAD
if out=$("$cli" schedule check "$scratch/bad.json"); then
    fail "check passed a damaged file"
fi
[[ "$out" == *"bad.json:3:25: schedules[0].entries[0].days: \"mon-fry\" are no days"* &&
    "$out" == *"bad.json:4:43: schedules[0].entries[1].start: sunrise and sunset need the file's location"* &&
    "$out" == *"bad.json:4:67: schedules[0].entries[1].brightness"* ]] || fail "check said: $out"

# The spring night in Berlin: 02:30 starts at 03:00 CEST.
"$cli" schedule add Night --serial LT9 --entry "sun 02:30 brightness=10" >/dev/null || fail "Night refused"
out=$("$cli" schedule preview --from 2027-03-27 --days 2)
[[ "$out" == *"serial LT9:"*"2027-03-28 03:00 CEST  brightness=10  (Night: sun 02:30)"* ]] ||
    fail "preview said: $out"
[[ "$out" == *"2027-03-27 sunrise 05:52 CET, sunset 18:29 CET"* ]] || fail "preview gave no sun times: $out"

((failures == 0)) && echo "schedule CLI test: all checks passed"
exit $((failures > 0))
