#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Korvane
# SPDX-License-Identifier: Apache-2.0
# Makes the Debian packages from a build folder, unpacks them into a
# temporary root and checks them as installed: the file list (all under /usr,
# nothing under /usr/local, no run-time library path), the control fields,
# the menu and software centre entries; then, in the installed lab beside a
# simulated display, lumadesk-cli --version and --help, and the window,
# offscreen, finding its wallpaper and legacy serial list and listing the
# display. Usage: package-test.sh BUILD_DIR VERSION
set -euo pipefail

if [[ "${1:-}" == --inside-lab ]]; then
    # On the lab's client side, with the unpacked root in $2.
    root=$2 version=$3
    failures=0
    fail()
    {
        echo "FAIL: $*" >&2
        failures=$((failures + 1))
    }
    out=$("$root/usr/bin/lumadesk-cli" --version) || fail "lumadesk-cli --version failed"
    [[ "$out" == "lumadesk-cli $version" ]] || fail "lumadesk-cli --version said: $out"
    out=$("$root/usr/bin/lumadesk-cli" --help) || fail "lumadesk-cli --help failed"
    [[ "$out" == *discover* ]] || fail "lumadesk-cli --help lists no discover: $out"
    # Found on the PATH, the lab names itself by its installed name.
    out=$(PATH=$root/usr/bin:$PATH lumatile-lab --help) || fail "lumatile-lab --help failed"
    [[ "$out" == *$'\nUsage: lumatile-lab [--displays N]'* ]] ||
        fail "lumatile-lab --help said: $out"

    home=$(mktemp -d)
    log=$home/Korvane/Lumatile/Logs/Lumatile.log
    XDG_DATA_HOME=$home XDG_RUNTIME_DIR=$home QT_QPA_PLATFORM=offscreen "$root/usr/bin/lumadesk" 3 &
    app=$!
    trap 'kill $app 2>/dev/null; wait $app 2>/dev/null || true; rm -rf "$home"' EXIT
    deadline=$((SECONDS + 30))
    until grep -q "updting device info LTSIM0000001$" "$log" 2>/dev/null; do
        if ((SECONDS > deadline)) || ! kill -0 $app 2>/dev/null; then
            fail "the installed window listed no display"
            break
        fi
        sleep 0.2
    done
    # The log names the files found, relative to the installed executable.
    found()
    {
        local path
        path=$(grep -o "$1 .*" "$log" | head -1 | sed "s/^$1 //; s/: [0-9]* serials$//")
        [[ -n "$path" && "$(realpath -e "$path" 2>/dev/null)" == "$2" ]]
    }
    # The site's list in etc comes before the packaged default.
    found "Legacy serial list" "$root/etc/lumatile/legacy_serials" ||
        fail "the window did not read the site's legacy serial list"
    found "Wallpaper folder" "$root/usr/share/lumatile/Wallpaper" ||
        fail "the window did not find the installed wallpaper"
    if ((failures)); then
        echo "--- window log:" >&2
        tail -30 "$log" >&2
    fi
    exit $((failures > 0))
fi

build=$(realpath -e "${1:?usage: package-test.sh BUILD_DIR VERSION}")
version=${2:?usage: package-test.sh BUILD_DIR VERSION}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail()
{
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

cpack --config "$build/CPackConfig.cmake" -B "$scratch/debs" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; exit 1; }
root=$scratch/root
mkdir "$root"
# A library each package's binaries link, which only shlibdeps can have named.
declare -A linked=([lumadesk]=libqt6widgets6 [lumadesk-cli]=libcurl4 [lumatile-sim]=libjsoncpp25)
declare -A relations=([lumadesk]="qt6-wayland|lumatile-sim" [lumadesk-cli]="|lumatile-sim" [lumatile-sim]="|")
for package in lumadesk lumadesk-cli lumatile-sim; do
    deb=$scratch/debs/${package}_${version}_$(dpkg --print-architecture).deb
    if [[ ! -f "$deb" ]]; then
        fail "no package $package: $(ls "$scratch/debs")"
        continue
    fi
    dpkg-deb -x "$deb" "$root"
    [[ "$(dpkg-deb -f "$deb" Version)" == "$version" ]] || fail "$package: version $(dpkg-deb -f "$deb" Version)"
    # Every path under /usr, none under /usr/local; the CLI's conffiles in
    # /etc and its service's unit where Debian 12's packages keep units.
    if dpkg-deb -c "$deb" | awk '{print $6}' |
        grep -Ev '^\./(usr/?)?$|^\./usr/|^\./etc/((lumatile/(legacy_serials)?)|(default/(lumadesk-watch)?)|(lumadesk/(schedules\.json)?))?$|^\./lib/(systemd/(system/(lumadesk-watch\.service)?)?)?$' ||
        dpkg-deb -c "$deb" | awk '{print $6}' | grep '^\./usr/local'; then
        fail "$package installs outside /usr or under /usr/local"
    fi
    conffiles=$(dpkg-deb -I "$deb" conffiles 2>/dev/null || true)
    expected=
    [[ $package == lumadesk-cli ]] &&
        expected=$'/etc/default/lumadesk-watch\n/etc/lumadesk/schedules.json\n/etc/lumatile/legacy_serials'
    [[ "$(sort <<<"$conffiles")" == "$expected" ]] || fail "$package: conffiles \"$conffiles\""
    deps=$(dpkg-deb -f "$deb" Depends)
    [[ "$deps" == *"${linked[$package]}"* && "$deps" == *libc6* ]] ||
        fail "$package: dependencies not taken from the binaries: $deps"
    weaker="$(dpkg-deb -f "$deb" Recommends)|$(dpkg-deb -f "$deb" Suggests)"
    [[ "$weaker" == "${relations[$package]}" ]] || fail "$package: Recommends|Suggests $weaker"
done
((failures == 0)) || exit 1

for file in usr/bin/lumadesk usr/bin/lumadesk-cli usr/bin/lumatile-sim usr/bin/lumatile-lab \
    etc/lumatile/legacy_serials usr/share/lumatile/legacy_serials \
    usr/share/lumatile/Wallpaper/wallpaper-1.png usr/share/doc/lumadesk-cli/cli.md \
    usr/share/applications/com.korvane.lumadesk.desktop \
    usr/share/metainfo/com.korvane.lumadesk.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/lumadesk.svg \
    usr/share/icons/hicolor/48x48/apps/lumadesk.png usr/share/man/man1/lumadesk.1.gz \
    usr/share/man/man1/lumatile-sim.1.gz usr/share/man/man1/lumatile-lab.1.gz \
    usr/share/man/man1/lumadesk-cli.1.gz usr/share/bash-completion/completions/lumadesk-cli \
    usr/share/doc/lumadesk-cli/copyright usr/share/doc/lumadesk-cli/monitoring.md \
    usr/share/doc/lumadesk-cli/schedules.md \
    lib/systemd/system/lumadesk-watch.service etc/default/lumadesk-watch \
    etc/lumadesk/schedules.json; do
    [[ -f "$root/$file" ]] || fail "not installed: /$file"
done
for size in 16 22 24 32 48 64 128 256; do
    geometry=$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${size}x$size/apps/lumadesk.png" 2>&1)
    [[ "$geometry" == "${size}x$size" ]] || fail "the ${size}x$size icon is $geometry"
done

# No executable carries a library path (a build folder's, or any).
for binary in "$root"/usr/bin/*; do
    readelf -h "$binary" >/dev/null 2>&1 || continue
    if readelf -d "$binary" | grep -E 'RPATH|RUNPATH'; then
        fail "${binary#"$root"} has a library path"
    fi
done

desktop-file-validate "$root/usr/share/applications/com.korvane.lumadesk.desktop" ||
    fail "the menu entry does not validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/com.korvane.lumadesk.metainfo.xml" >/dev/null ||
    fail "the software centre entry does not validate"

# The window and the CLI broadcast: they run only in the installed lab.
"$root/usr/bin/lumatile-lab" --displays 1 -- "$0" --inside-lab "$root" "$version" ||
    fail "the installed programs failed in the lab"

((failures == 0)) && echo "package test: all checks passed"
exit $((failures > 0))
