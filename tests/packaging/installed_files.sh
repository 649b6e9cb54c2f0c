#!/usr/bin/env bash
# `cmake --install` into a scratch prefix, then what was installed: the
# programs, ROMs, CharData, icons, desktop entry, metainfo and man pages
# exist; the desktop entry and the metainfo are valid (when
# desktop-file-validate and appstreamcli are installed); each man page lists
# exactly the options its program's --help lists; both programs answer
# --version without a display; the installed runner runs the demo from an
# empty folder with nothing but what was installed.
#   installed_files.sh BUILD_DIR VERSION APP_ID GUI(ON|OFF)
set -euo pipefail
build=$1 version=$2 app_id=$3 gui=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }

programs=(nimbrel-run)
expected=(bin/nimbrel-run share/nimbrel/CharData share/nimbrel/ROMs/OS.arm share/nimbrel/ROMs/Basic.arm
  share/man/man1/nimbrel-run.1.gz)
if [ "$gui" = ON ]; then
  programs+=(nimbrel)
  expected+=(bin/nimbrel share/man/man1/nimbrel.1.gz "share/applications/$app_id.desktop"
    "share/metainfo/$app_id.metainfo.xml")
  for size in 16 24 32 48 64 128 256 512; do expected+=("share/icons/hicolor/${size}x$size/apps/$app_id.png"); done
fi
for f in "${expected[@]}"; do [ -s "$prefix/$f" ] || fail "$f was not installed"; done

if [ "$gui" = ON ]; then
  # Each icon is a PNG of the size its folder names: width and height in IHDR.
  for size in 16 48 512; do
    icon="$prefix/share/icons/hicolor/${size}x$size/apps/$app_id.png"
    read -r w h < <(od -An -tu1 -j16 -N8 "$icon" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [ "$(head -c4 "$icon" | od -An -c | tr -d ' ')" = '211PNG' ] || fail "$icon is not a PNG"
    [ "$w x $h" = "$size x $size" ] || fail "$icon is $w x $h"
  done
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix/share/applications/$app_id.desktop" || fail "the desktop entry is not valid"
    echo "desktop-file-validate: the desktop entry is valid"
  else
    echo "desktop-file-validate is not installed: the desktop entry was not validated"
  fi
  if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml" || fail "the metainfo is not valid"
  else
    echo "appstreamcli is not installed: the metainfo was not validated"
  fi
fi

# From here on nothing of the build is used: an empty working folder, no
# display.
mkdir "$work/empty"
cd "$work/empty"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

# The options a --help lists, and those a man page lists as items.
help_options() { sed -nE 's/^  (--[a-z-]+).*/\1/p' | sort -u; }
man_options() { sed -nE 's/^\.B[IR]? \\-\\-([a-z\\-]+).*/--\1/p' "$1" | sed 's/\\-/-/g' | sort -u; }
for program in "${programs[@]}"; do
  out=$(env -i PATH="$PATH" "$prefix/bin/$program" --version) || fail "$program --version failed"
  [ "$out" = "$program $version" ] || fail "$program --version said '$out'"
  # The desktop program's --help is read on the off-screen platform: only
  # --version is promised to need no display.
  QT_QPA_PLATFORM=offscreen "$prefix/bin/$program" --help 2>/dev/null | help_options >"$work/help.txt"
  [ -s "$work/help.txt" ] || fail "$program --help lists no options"
  page="$work/$program.1"
  gzip -dc "$prefix/share/man/man1/$program.1.gz" >"$page"
  man_options "$page" >"$work/man.txt"
  diff -u "$work/help.txt" "$work/man.txt" >&2 || fail "$program.1 does not list the options of --help (- help, + man)"
  head -1 "$page" | grep -q "\"nimbrel $version\"" || fail "$program.1 does not name version $version"
  if command -v groff >/dev/null; then
    warnings=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "groff warns about $program.1: $warnings"
  fi
done
echo "both programs answer --version without a display; the man pages list every option of --help"

status=0
"$prefix/bin/nimbrel-run" --instructions 20000000 --transcript >"$work/transcript" 2>/dev/null || status=$?
[ "$status" = 3 ] || fail "the installed runner ended with status $status"
grep -q '^Nimbrel demo$' "$work/transcript" || fail "the installed runner did not show the demo: $(head -c 300 "$work/transcript")"
grep -q '^Choice? ' "$work/transcript" || fail "the demo's menu did not ask for a choice"
echo "the installed runner runs the demo from an empty folder"
