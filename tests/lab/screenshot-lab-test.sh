#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Korvane
# SPDX-License-Identifier: Apache-2.0
# scripts/screenshot beside two simulated displays: it ends successfully once
# the real window lists both, and the picture shows the window, not an empty
# screen, and it leaves the home alone. Run on the lab's client side:
#   scripts/lab --displays 2 -- tests/lab/screenshot-lab-test.sh
set -euo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
shot=$scratch/shot.png

# The X session keeps its files to itself: the caller's home stays as it was.
mkdir "$scratch/home"
HOME=$scratch/home XDG_DATA_HOME=$scratch "$(dirname "$0")/../../scripts/screenshot" "$shot" 2 60
if [[ -n "$(ls -A "$scratch/home")" ]]; then
    echo "FAIL: the screenshot wrote into the home: $(find "$scratch/home" | head -5)" >&2
    exit 1
fi
# An empty screen is a single colour.
spread=$(convert "$shot" -format "%[fx:standard_deviation > 0.05]" info:)
if [[ "$spread" != 1 ]]; then
    echo "FAIL: the screenshot shows no window" >&2
    exit 1
fi
echo "screenshot: the window is on the picture"
