#!/usr/bin/env bash
# Checks the watch service's unit as installed for the prefix /usr, with only
# its executable taken from the build: systemd-analyze verify says nothing
# (an unknown or misspelt key is only a warning there, so any output fails),
# and its hardening keeps the exposure at or below 1.5 of 10.
# Usage: service-test.sh BUILD_DIR
set -euo pipefail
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
