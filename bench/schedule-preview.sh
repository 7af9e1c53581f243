#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Korvane
# SPDX-License-Identifier: Apache-2.0
# lumadesk-cli schedule preview of a file with 50 targets (each its own
# schedule of four entries, two at the sun's rise and set) over 7 days,
# against its peer, schedule list of the same file (reading and checking the
# file alone), measured in the same run: the median of 9 runs each.
# Target: the preview under 1 s. Usage: bench/schedule-preview.sh [BUILD_DIR]
set -euo pipefail
cli=$(realpath -e "${1:-build}/bin/lumadesk-cli")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
file=$scratch/schedules.json
python3 - "$file" <<'EOF_PY'
import json, sys
schedules = [{"name": f"Site {i}", "targets": [{"serial": f"LT{i:06d}"}],
              "entries": [{"days": "mon-fri", "start": "07:00", "brightness": 80},
                          {"days": "sat,sun", "start": "sunrise+00:30", "brightness": 60, "input": "hdmi"},
                          {"days": "daily", "start": "sunset-00:15", "brightness": 30},
                          {"days": "daily", "start": "23:30", "brightness": 10}]}
             for i in range(50)]
json.dump({"version": 1, "time_zone": "Europe/Berlin",
           "location": {"latitude": 52.52, "longitude": 13.405}, "schedules": schedules},
          open(sys.argv[1], "w"))
EOF_PY
median()
{
    local times=()
    for _ in $(seq 9); do
        local start end
        start=$(date +%s%N)
        "$cli" "$@" >/dev/null
        end=$(date +%s%N)
        times+=($(((end - start) / 1000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n 5p
}
lines=$("$cli" schedule preview --file "$file" --from 2027-03-25 --days 7 | wc -l)
preview=$(median schedule preview --file "$file" --from 2027-03-25 --days 7)
list=$(median schedule list --file "$file")
echo "preview of 50 targets over 7 days: $lines lines, median $((preview / 1000)) ms (target < 1000 ms)"
echo "list of the same file: median $((list / 1000)) ms"
awk -v p="$preview" -v l="$list" 'BEGIN { printf "preview/list %.2f\n", p / l }'
