#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Korvane
# SPDX-License-Identifier: Apache-2.0
# Checks the watch service's unit as installed for the prefix /usr, with only
# its executable taken from the build: systemd-analyze verify says nothing
# (an unknown or misspelt key is only a warning there, so any output fails),
# and its hardening keeps the exposure at or below 1.5 of 10. Then, in the
# lab beside a display, the unit's command with the installed options file
# (its paths under the scratch root) serves metrics and ends with status 0
# on SIGTERM.
# Usage: service-test.sh BUILD_DIR
set -euo pipefail

if [[ "${1:-}" == --inside-lab ]]; then
    unit=$2 root=$3
    export XDG_DATA_HOME=$root/var/lib/lumadesk-watch
    # What systemd does with the unit: the options file's variable, split
    # on spaces, after the command.
    # shellcheck disable=SC1091
    source "$root/etc/default/lumadesk-watch"
    read -ra command <<<"$(sed -n 's/^ExecStart=//p' "$unit")"
    options=${LUMADESK_WATCH_OPTIONS//\/etc\//$root\/etc\/}
    read -ra options <<<"$options"
    "${command[@]:0:2}" "${options[@]}" 2>"$root/err" &
    watch=$!
    deadline=$((SECONDS + 20))
    until curl -sf http://127.0.0.1:9464/metrics | grep -q '^lumatile_display_up{serial="LTSIM0000001"} 1$'; do
        if ((SECONDS > deadline)) || ! kill -0 $watch 2>/dev/null; then
            echo "FAIL: the service's command served no metrics of the display" >&2
            cat "$root/err" >&2
            kill $watch 2>/dev/null
            exit 1
        fi
        sleep 0.2
    done
    curl -sf http://127.0.0.1:9464/metrics | grep -qx 'lumatile_schedule_file_valid 1' ||
        { echo "FAIL: the installed schedule file was not taken" >&2; exit 1; }
    kill -TERM $watch
    wait $watch || { echo "FAIL: SIGTERM ended the watch with $?" >&2; exit 1; }
    exit 0
fi

build=$(realpath -e "${1:?usage: service-test.sh BUILD_DIR}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

DESTDIR=$scratch/root cmake --install "$build" --component lumadesk-cli --prefix /usr >/dev/null
unit=$scratch/lumadesk-watch.service
sed "s|^ExecStart=/usr/bin/lumadesk-cli |ExecStart=$build/bin/lumadesk-cli |" \
    "$scratch/root/lib/systemd/system/lumadesk-watch.service" >"$unit"
grep -q "^ExecStart=$build/bin/lumadesk-cli watch " "$unit" ||
    { echo "FAIL: the unit runs no lumadesk-cli watch: $(grep ^ExecStart "$unit")" >&2; exit 1; }
grep -qx 'EnvironmentFile=-/etc/default/lumadesk-watch' "$unit" && [[ -f $scratch/root/etc/default/lumadesk-watch ]] ||
    { echo "FAIL: the unit's options file is not the one installed" >&2; exit 1; }

out=$(systemd-analyze verify --man=no "$unit" 2>&1) && [[ -z "$out" ]] ||
    { echo "FAIL: systemd-analyze verify: $out" >&2; exit 1; }
systemd-analyze security --offline=true --threshold=15 "$unit" >"$scratch/security" 2>&1 ||
    { cat "$scratch/security" >&2; echo "FAIL: the unit's exposure is above 1.5" >&2; exit 1; }
echo "service test: $(tail -1 "$scratch/security")"

"$(dirname "$0")/../../scripts/lab" --displays 1 -- "$(realpath "$0")" --inside-lab "$unit" "$scratch/root" ||
    { echo "FAIL: the service's command in the lab" >&2; exit 1; }
echo "service test: the unit's command served metrics and ended on SIGTERM"
