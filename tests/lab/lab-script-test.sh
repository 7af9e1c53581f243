#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Korvane
# SPDX-License-Identifier: Apache-2.0
# Checks scripts/lab itself: the networks it builds, the environment and exit
# status it passes on, and that nothing it started outlives it, also when it
# is stopped by a signal. With the argument "rootless", run as root: the
# networks again as the user nobody, through a user namespace; exit status 77
# (skipped) with the reason when that cannot be done here.
set -euo pipefail
lab=$(cd "$(dirname "$0")/../.." && pwd)/scripts/lab
scratch=$(mktemp -d)
chmod 1777 "$scratch"
export TMPDIR=$scratch
trap 'rm -rf "$scratch"' EXIT
failures=0

fail()
{
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Processes whose command line holds the marker, from the host's view.
running_with()
{
    local p args
    for p in /proc/[0-9]*; do
        mapfile -d '' -t args 2>/dev/null <"$p/cmdline" || continue
        [[ "${args[*]}" == *"$1"* ]] && return 0
    done
    return 1
}

# True while a process with $1 in its command line is still there after 5 s:
# the lab's host-side helpers may take a moment to exit after the lab itself,
# while a process the lab failed to end stays for good.
outlived()
{
    local deadline=$((SECONDS + 5))
    while running_with "$1"; do
        ((SECONDS < deadline)) || return 0
        sleep 0.05
    done
    return 1
}

# How many processes run exactly the given command line.
count_running()
{
    local p args n=0
    for p in /proc/[0-9]*; do
        mapfile -d '' -t args 2>/dev/null <"$p/cmdline" || continue
        [[ "${args[*]}" == "$1" ]] && n=$((n + 1))
    done
    echo "$n"
}

# Inside the lab: addresses of both sides, default routes, whether each
# display address answers (a refused connection is an answer), the config,
# the links' traffic classes (none: unshaped unless asked).
probe='
ip -br -4 addr show | sort
echo "--"
$LAB_DISPLAYS_EXEC ip -br -4 addr show | sort
echo "--"
ip route show default; $LAB_DISPLAYS_EXEC ip route show default
for ip in 10.77.0.11 10.77.0.13 192.168.42.129 192.168.43.1; do
    timeout 3 bash -c "exec 3<>/dev/tcp/$ip/9" 2>&1 | grep -q refused && echo "reach $ip"
done
/usr/bin/python3 -c "
import json, os
c = json.load(open(os.environ[\"LAB_SIM_CONFIG\"]))
for d in c[\"displays\"]:
    print(d[\"serial\"], d[\"name\"], d[\"legacy\"], *d[\"addresses\"])
"
echo "client $LAB_CLIENT_IP"
echo "classes $(tc class show dev lan0 | wc -l) $($LAB_DISPLAYS_EXEC tc class show dev lan0 | wc -l)"
exit 7
'
expected='lan0@if2 UP 10.77.0.1/22
lo UNKNOWN 127.0.0.1/8
usb0@if3 UP 192.168.42.100/24
wlan0@if4 UP 192.168.43.100/24
--
lan0@if2 UP 10.77.0.11/22 10.77.0.12/22 10.77.0.13/22
lo UNKNOWN 127.0.0.1/8
usb0@if3 UP 192.168.42.129/24
wlan0@if4 UP 192.168.43.1/24
--
reach 10.77.0.11
reach 10.77.0.13
reach 192.168.42.129
reach 192.168.43.1
LTSIM0000001 Lumatile 1 False 10.77.0.11 192.168.42.129
LTSIM0000002 Lumatile 2 False 10.77.0.12
LGSIM0000001 Legacy 1 True 10.77.0.13
LTHOT0000001 Hotspot False 192.168.43.1
client 10.77.0.1
classes 0 0'

check_networks()
{
    local who=$1 rc=0 out
    shift
    out=$("$@" "$lab" --no-sim --displays 2 --legacy 1 --usb --hotspot -- bash -c "$probe" |
        sed 's/  */ /g; s/ $//') || rc=$?
    [[ $rc -eq 7 ]] || fail "$who: exit status $rc instead of CMD's 7"
    [[ "$out" == "$expected" ]] ||
        fail "$who: the lab differs:"$'\n'"$(diff <(echo "$expected") <(echo "$out"))"
}

# --link-rate: each display's class on each end of its links, with the rate,
# and the packets each class carried after one connection to each address and
# a second to the routed display, whose address ends as the first display's
# does (so a filter on the last byte alone would mix them up).
shaping_probe='
for ip in 10.77.0.11 10.77.0.12 10.78.0.11 10.78.0.11 192.168.42.129; do
    timeout 3 bash -c "exec 3<>/dev/tcp/$ip/9" 2>/dev/null
done
for side in client displays; do
    for link in lan0 usb0; do
        exec=; [[ $side == displays ]] && exec=$LAB_DISPLAYS_EXEC
        $exec tc -s class show dev $link |
            awk -v l="$side $link" "/^class/ { c = \$3; r = \$8 } / Sent / { print l, c, r, \$4 }"
    done
done
'
shaping_expected='client lan0 1:1 100Mbit 1
client lan0 1:2 100Mbit 1
client lan0 1:3 100Mbit 2
client usb0 1:1 100Mbit 1
displays lan0 1:1 100Mbit 1
displays lan0 1:2 100Mbit 1
displays lan0 1:3 100Mbit 2
displays usb0 1:1 100Mbit 1'

check_shaping()
{
    local who=$1 out
    shift
    out=$("$@" "$lab" --no-sim --displays 2 --remote 1 --usb --link-rate 100MBit -- \
        bash -c "$shaping_probe" 2>&1) || fail "$who: the shaped lab failed: $out"
    [[ "$out" == "$shaping_expected" ]] ||
        fail "$who: the shaping differs:"$'\n'"$(diff <(echo "$shaping_expected") <(echo "$out"))"
}

if [[ "${1:-}" == rootless ]]; then
    # As an ordinary user, through a user namespace, the way the demo runs on
    # a desktop. An ordinary user's runs of the other half are rootless already.
    skip()
    {
        echo "rootless run skipped: $*"
        exit 77
    }
    [[ $(id -u) -eq 0 ]] || skip "not root, so the lab runs rootless in lab.script already"
    rootless=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    "${rootless[@]}" unshare --map-root-user --net true 2>/dev/null ||
        skip "user namespaces are closed to users other than root"
    # The checkout may sit in a folder others cannot enter (such as /root):
    # the lab needs nothing but its own script for a run without simulator,
    # so nobody runs a copy from the scratch folder.
    if ! "${rootless[@]}" test -x "$lab"; then
        mkdir "$scratch/bin"
        cp "$lab" "$scratch/bin/lab"
        chmod 755 "$scratch/bin"
        lab=$scratch/bin/lab
        "${rootless[@]}" test -x "$lab" || skip "nobody cannot reach $scratch"
    fi
    check_networks rootless "${rootless[@]}"
    check_shaping rootless "${rootless[@]}"
    rm -rf "$scratch/bin"
    [[ -z "$(ls -A "$scratch")" ]] || fail "the rootless lab left files: $(ls -A "$scratch")"
    ((failures == 0)) && echo "lab script, rootless: all checks passed"
    exit $((failures > 0))
fi

check_networks root
check_shaping root

# A delay sits under each display's class; a kernel without netem is named
# as the reason the lab cannot start, before CMD runs.
rc=0
out=$("$lab" --no-sim --link-rate 1mbit --link-delay 20 -- bash -c \
    'tc qdisc show dev lan0; $LAB_DISPLAYS_EXEC tc qdisc show dev lan0' 2>&1) || rc=$?
if unshare --map-root-user --net tc qdisc add dev lo root netem delay 1ms 2>/dev/null; then
    [[ $rc -eq 0 && $(grep -c 'netem .* parent 1:1 .*delay 20ms' <<<"$out") -eq 2 ]] ||
        fail "--link-delay 20: no delay of 20 ms under the class on both ends (status $rc): $out"
else
    [[ $rc -eq 1 && "$out" == *"--link-delay needs the kernel's netem"* && "$out" != *qdisc* ]] ||
        fail "--link-delay without netem: status $rc, not the reason: $out"
fi

# A rate or delay the lab cannot use: status 2 and the reason, before anything
# is set up or run.
for bad in "--link-rate 100" "--link-rate 0mbit" "--link-rate 100mbps" "--link-rate fast" \
    "--link-delay -1" "--link-delay 20ms" "--link-delay 60001" "--link-rate 1mbit --link-delay x"; do
    rc=0
    # shellcheck disable=SC2086 # the options are words
    "$lab" --no-sim $bad -- touch "$scratch/ran" 2>"$scratch/err" || rc=$?
    [[ $rc -eq 2 ]] || fail "lab $bad: exit status $rc instead of 2"
    grep -q "^lab: --link-" "$scratch/err" || fail "lab $bad: no reason given: $(cat "$scratch/err")"
    [[ ! -e "$scratch/ran" ]] || fail "lab $bad: CMD ran"
    rm -f "$scratch/ran" "$scratch/err"
done

# Ending by itself and by a signal: no process of the lab is left, on either
# side, and the lab's files are gone.
marker="sleep 86$$"
started=$scratch/started
"$lab" --no-sim -- bash -c "\$LAB_DISPLAYS_EXEC $marker & $marker & touch $started; wait" &
lab_pid=$!
deadline=$((SECONDS + 10))
until [[ -e "$started" && $(count_running "$marker") -eq 2 ]]; do
    ((SECONDS < deadline)) || break
    sleep 0.05
done
[[ $(count_running "$marker") -eq 2 ]] || fail "the command did not start"
rm -f "$started"
kill -TERM "$lab_pid"
rc=0
wait "$lab_pid" || rc=$?
[[ $rc -eq 143 ]] || fail "exit status $rc after TERM instead of 143"
outlived "$marker" && fail "processes outlived the lab after TERM"

# A signal at any moment of the start is not lost: the lab still ends, and
# leaves nothing behind.
for delay in 0 0.02 0.1 0.3; do
    "$lab" --no-sim -- bash -c "\$LAB_DISPLAYS_EXEC $marker & $marker & wait" &
    lab_pid=$!
    sleep "$delay"
    kill -TERM "$lab_pid"
    deadline=$((SECONDS + 15))
    while kill -0 "$lab_pid" 2>/dev/null && ((SECONDS < deadline)); do
        sleep 0.05
    done
    if kill -0 "$lab_pid" 2>/dev/null; then
        fail "the lab did not end after TERM $delay s into its start"
        pkill -KILL -f "$marker" || true
    fi
    wait "$lab_pid" || true
    outlived "$marker" && fail "processes outlived the lab after TERM $delay s into its start"
done

rc=0
"$lab" --no-sim -- bash -c "\$LAB_DISPLAYS_EXEC $marker & sleep 0.2; exit 3" || rc=$?
[[ $rc -eq 3 ]] || fail "exit status $rc instead of 3"
outlived "$marker" && fail "a display-side process outlived the lab"
[[ -z "$(ls -A "$scratch")" ]] || fail "the lab left files: $(ls -A "$scratch")"

# A simulator that is missing is a set-up failure, not a silent pass.
rc=0
LAB_BIN=$scratch/nowhere "$lab" -- true 2>/dev/null || rc=$?
[[ $rc -ne 0 ]] || fail "a missing simulator went unnoticed"

# The usage: on stdout with status 0 when asked for, else on stderr with 2;
# named as the lab was called.
for call in "--help|0|out" "-h|0|out" "--bogus -- true|2|err" "--displays 1|2|err"; do
    IFS='|' read -r arguments status stream <<<"$call"
    rc=0
    # shellcheck disable=SC2086 # the arguments are words
    "$lab" $arguments >"$scratch/out" 2>"$scratch/err" || rc=$?
    [[ $rc -eq $status ]] || fail "lab $arguments: exit status $rc instead of $status"
    grep -qxF "Usage: $lab [--displays N] [--legacy N] [--remote N] [--usb] [--hotspot]" \
        "$scratch/$stream" || fail "lab $arguments: no usage on std$stream: $(cat "$scratch/$stream")"
done
rm -f "$scratch/out" "$scratch/err"

((failures == 0)) && echo "lab script: all checks passed"
exit $((failures > 0))
