# SPDX-FileCopyrightText: 2026 Korvane
# SPDX-License-Identifier: Apache-2.0
# Sourced by the CLI benches inside the lab: a scratch data home that goes on
# exit, and measure, which runs a command under GNU time, prints
# "wall user+sys peak_kib" and keeps the command's output in
# $XDG_DATA_HOME/out (a failed command ends the bench).
XDG_DATA_HOME=$(mktemp -d)
export XDG_DATA_HOME
trap 'rm -rf "$XDG_DATA_HOME"' EXIT

measure()
{
    local stats=$XDG_DATA_HOME/time
    /usr/bin/time -o "$stats" -f "%e %U %S %M" "$@" >"$XDG_DATA_HOME/out" ||
        { echo "$* failed:" >&2; cat "$XDG_DATA_HOME/out" >&2; exit 1; }
    read -r wall user sys peak <"$stats"
    echo "$wall $(awk "BEGIN { print $user + $sys }") $peak"
}
