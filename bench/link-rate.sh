#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Korvane
# SPDX-License-Identifier: Apache-2.0
# How long a file takes over a display's link shaped by scripts/lab
# --link-rate, up to the display (as uploads go) and down from it, against the
# time the rate itself allows for it (the named peer), and over the unshaped
# link for scale. Nothing but the lab and python3 is needed.
# Usage: bench/link-rate.sh [RATE (100mbit)] [MB (20)] [--link-delay MS]
set -euo pipefail
cd "$(dirname "$0")/.."
rate=${1:-100mbit}
mb=${2:-20}
shift $(($# < 2 ? $# : 2))

# On the client side of the lab: a TCP peer on the display's address sinks an
# upload (answering one byte once all has arrived) or sends a download; prints
# the seconds each took.
transfer='
import os, socket, subprocess, sys, time
size = int(sys.argv[1]) * 1000 * 1000
peer = r"""
import socket, sys
size = int(sys.argv[1])
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("10.77.0.11", 5001))
s.listen()
for direction in ("up", "down"):
    c, _ = s.accept()
    if direction == "up":
        while c.recv(1 << 20):
            pass
        c.sendall(b"k")
    else:
        block = bytes(1 << 20)
        left = size
        while left:
            left -= c.send(block[:min(left, len(block))])
    c.close()
"""
server = subprocess.Popen(os.environ["LAB_DISPLAYS_EXEC"].split() +
                          [sys.executable, "-c", peer, str(size)])
def connect():
    deadline = time.monotonic() + 10
    while True:
        try:
            return socket.create_connection(("10.77.0.11", 5001))
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.02)
c = connect()
start = time.monotonic()
block = bytes(1 << 20)
left = size
while left:
    left -= c.send(block[:min(left, len(block))])
c.shutdown(socket.SHUT_WR)
assert c.recv(1) == b"k"
up = time.monotonic() - start
c.close()
c = connect()
start = time.monotonic()
got = 0
while True:
    data = c.recv(1 << 20)
    if not data:
        break
    got += len(data)
down = time.monotonic() - start
assert got == size, got
server.wait()
print("%.3f %.3f" % (up, down))
'
measure()
{
    scripts/lab --no-sim "$@" -- /usr/bin/python3 -c "$transfer" "$mb"
}

read -r up down < <(measure --link-rate "$rate" "$@")
read -r free_up free_down < <(measure)
nominal=$(/usr/bin/python3 -c '
import re, sys
number, unit = re.fullmatch(r"([0-9.]+)([kmg]?)bit", sys.argv[1]).groups()
bits = float(number) * {"": 1, "k": 1e3, "m": 1e6, "g": 1e9}[unit]
print("%.3f" % (int(sys.argv[2]) * 8e6 / bits))' "$rate" "$mb")
echo "$mb MB over a link of $rate${*:+ $*}: nominal ${nominal} s"
echo "upload   ${up} s (unshaped ${free_up} s)"
echo "download ${down} s (unshaped ${free_down} s)"
awk -v u="$up" -v d="$down" -v n="$nominal" \
    'BEGIN { printf "upload/nominal %.3f\ndownload/nominal %.3f\n", u / n, d / n }'
