#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Korvane
# SPDX-License-Identifier: Apache-2.0
# The manual page and the bash completion generated from lumadesk-cli's
# command definitions: the page renders without a warning and documents the
# commands; the completion completes commands, options and their values.
# Usage: cli-docs-test.sh MAN_PAGE COMPLETION
set -uo pipefail
man_page=$1
completion=$2
failures=0
fail()
{
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

warnings=$(groff -man -Tutf8 -ww -z "$man_page" 2>&1)
[[ -z "$warnings" ]] || fail "groff warns: $warnings"
# Justified lines get runs of spaces wherever the text happens to break.
text=$(groff -man -Tutf8 -P-cbou "$man_page" 2>/dev/null | tr -s ' ')
for heading in "discover" "scan CIDR..." "set KEY=VALUE..." "program upload NAME" \
    "usb network DRIVE" "identify" "test-pattern COLOUR" "reset" "--targets-file FILE" \
    "--scan CIDR" "--model MODEL" "--name GLOB" "--yes" "Exit status: 0 when every display" \
    "130 after Ctrl-C" "--out FILE" "--password-file FILE"; do
    grep -qF -- "$heading" <<<"$text" || fail "the manual page lacks \"$heading\""
done

bash -n "$completion" || fail "the completion is no valid bash"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
touch "$folder/site.txt" "$folder/show.vsn"
mkdir "$folder/stick"

# Completes the words (the last one the word under the cursor) and prints
# the candidates, sorted, on one line.
complete_words()
{
    bash -c '
        source "$1"
        shift
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        _lumadesk_cli
        printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
    ' complete "$completion" lumadesk-cli "$@"
}

# Each case: the words after lumadesk-cli | what the candidates hold.
while IFS='|' read -r words expected; do
    # shellcheck disable=SC2086
    read -ra list <<<"$words"
    [[ "$words" == *" " || -z "$words" ]] && list+=("")
    got=$(complete_words "${list[@]}")
    [[ " $got" == *" $expected "* ]] || fail "'lumadesk-cli $words': expected '$expected' in '$got'"
done <<EOF_CASES
te|test-pattern
test-pattern |blue green off red white
test-pattern --display 10.78.0.11 r|red
set --sc|--scan
reset --|--factory
reset --|--json
reset --k|--keep-network
program up|upload
program upload --|--targets-file
--log-level |1 2 3 4
network --static 10.0.0.2 255.0.0.0 10.0.0.1 --d|--dhcp --display
set --targets-file $folder/si|$folder/site.txt
library import $folder/sh|$folder/show.vsn
library export --|--help
backup --all --out $folder/si|$folder/site.txt
restore $folder/site.txt --password-file $folder/sh|$folder/show.vsn
usb network --wifi --ssid Office --password-file $folder/si|$folder/site.txt
program create Show $folder/si|$folder/site.txt
program create Show $folder/show.vsn $folder/si|$folder/site.txt
restore $folder/sh|$folder/show.vsn
EOF_CASES
# A program's name is no file; every option is offered once.
got=$(complete_words program create "$folder/si")
[[ -z "${got// /}" ]] || fail "a program name is completed with '$got'"
for words in "reset --" "program create Show --" "--"; do
    # shellcheck disable=SC2086
    read -ra list <<<"$words"
    got=$(complete_words "${list[@]}")
    dups=$(tr ' ' '\n' <<<"$got" | sort | uniq -d | tr '\n' ' ')
    [[ -z "${dups// /}" ]] || fail "'lumadesk-cli $words' offers twice: $dups"
    [[ " $got " == *" --help "* ]] || fail "'lumadesk-cli $words' does not offer --help"
done
# A value is completed as a value, not as a command.
got=$(complete_words scan 10.78.0.0/22 --name "")
[[ -z "${got// /}" ]] || fail "a --name value is completed with '$got'"
got=$(complete_words --jobs "")
[[ -z "${got// /}" ]] || fail "a --jobs value is completed with '$got'"

((failures == 0)) || exit 1
echo "manual page and completion: ok"
