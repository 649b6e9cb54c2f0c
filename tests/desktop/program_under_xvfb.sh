#!/usr/bin/env bash
# The desktop program in a real X window: answer the setup dialog with
# Enter, Reset and Continue from the Control menu, and check that the window
# shows the bundled demo's first screen exactly as the headless runner draws
# it; then File, Exit must end the program cleanly. Then `nimbrel --go`:
# no dialog, the demo at once; View, 2x doubles every pixel, and the next
# start remembers the scale. A quick click reaches the program, the
# smallest machine starts, and a --start it cannot use is a message box.
#   program_under_xvfb.sh NIMBREL NIMBREL_RUN BUILD_DIR
# Needs Xvfb, xdotool and ImageMagick; exits 77 (skipped) without them.
set -euo pipefail
nimbrel=$1 runner=$2 build=$3

for tool in Xvfb xdotool import compare convert; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
xvfb_pid= program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- program's stderr:"; cat "$work/stderr" 2>/dev/null || true; exit 1; }

# The demo's first screen, drawn by the runner from the same ROMs: the
# deterministic run ends where the demo first waits for a key.
cd "$build"
"$runner" --rom ROMs/OS.arm@0 --rom ROMs/Basic.arm@2000000 --start 2000000 \
  --instructions 200000000 --screenshot "$work/expected.bmp" >/dev/null 2>&1 || true
[ -s "$work/expected.bmp" ] || fail "the runner drew no screen"
# The top 200 rows hold the menu; they must not be blank, or the check says nothing.
convert "$work/expected.bmp" -crop 640x200+0+0 +repage "$work/expected.png"
[ "$(convert "$work/expected.png" -format '%[fx:maxima.r>0]' info:)" = 1 ] || fail "the expected screen is blank"

# A display of its own: Xvfb picks a free number and writes it to fd 3.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
exec 3>&-
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

# Settings of the run's own, not the user's.
export XDG_CONFIG_HOME="$work/config"
"$nimbrel" >"$work/stdout" 2>"$work/stderr" &
program_pid=$!

visible_window() {  # title regex -> window id, waiting up to 20 s
  timeout 20 xdotool search --sync --onlyvisible --name "$1" | head -1
}

setup=$(visible_window '^Acorn Setup \.\.\.$') || fail "no setup dialog"
xdotool windowfocus --sync "$setup" key Return
main=$(visible_window '^Nimbrel$') || fail "no main window after Go"
xdotool windowfocus --sync "$main"
xdotool key alt+c r   # Control, Reset
xdotool key alt+c c   # Control, Continue

# The refresh timer repaints five times a second; the menu appears within
# moments. The window's client area starts below the menu bar, whose
# height is the host's: find the row where the frame begins.
find_frame() {  # expected.png width height -> the frame's top row, waiting up to 20 s
  local expected=$1 width=$2 height=$3
  for _ in $(seq 40); do
    sleep 0.5
    import -window "$main" "$work/window.png" 2>/dev/null || continue
    for top in $(seq 0 60); do
      convert "$work/window.png" -crop "${width}x${height}+0+$top" +repage "$work/client.png" 2>/dev/null || continue
      if compare -metric AE "$work/client.png" "$expected" null: 2>/dev/null; then
        echo "$top"
        return 0
      fi
    done
  done
  return 1
}

exit_cleanly() {
  xdotool windowfocus --sync "$main" key alt+f x   # File, Exit
  local status=0
  for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$program_pid" 2>/dev/null && fail "the program did not end after Exit"
  wait "$program_pid" || status=$?
  program_pid=
  [ "$status" = 0 ] || fail "the program ended with status $status"
  grep -q '^Processors stopped$' "$work/stderr" || fail "Exit did not stop the processors"
}

matched=$(find_frame "$work/expected.png" 640 200) || fail "the window never showed the demo's screen"
# The frame starts right under the menu bar: the row above it is the bar's.
[ "$matched" -gt 0 ] || fail "no menu bar above the frame"
bar=$(convert "$work/window.png" -crop "640x1+0+$((matched - 1))" +repage -format '%[fx:mean>0.5]' info:)
[ "$bar" = 1 ] || fail "the frame does not start at the top of the client area"
echo "the demo's screen is in the window, frame starting $matched rows below its top"
exit_cleanly

# --go: no setup dialog, Reset and Continue at once. View, 2x: every pixel
# drawn as a 2 x 2 block, sharp.
convert "$work/expected.png" -sample 200% "$work/expected2x.png"
"$nimbrel" --go >"$work/stdout" 2>"$work/stderr" &
program_pid=$!
main=$(visible_window '^Nimbrel$') || fail "no main window with --go"
xdotool search --onlyvisible --name '^Acorn Setup \.\.\.$' >/dev/null 2>&1 && fail "--go showed the setup dialog"
find_frame "$work/expected.png" 640 200 >/dev/null || fail "--go did not run the demo"
xdotool windowfocus --sync "$main" key alt+v 2   # View, 2x
find_frame "$work/expected2x.png" 1280 400 >/dev/null || fail "View, 2x did not show the demo at twice the size"
echo "--go runs the demo; View, 2x doubles it"
exit_cleanly

# The scale chosen is the next start's.
"$nimbrel" --go >"$work/stdout" 2>"$work/stderr" &
program_pid=$!
main=$(visible_window '^Nimbrel$') || fail "no main window on the second --go"
find_frame "$work/expected2x.png" 1280 400 >/dev/null || fail "the next start did not remember 2x"
echo "the next start remembers 2x"
exit_cleanly

# A quick click, pressed and released between two reads of the mouse,
# reaches the program: the demo's mouse page (key 4) ends on a click and
# goes back to its menu.
"$nimbrel" --go >"$work/stdout" 2>"$work/stderr" &
program_pid=$!
main=$(visible_window '^Nimbrel$') || fail "no main window for the click"
xdotool windowfocus --sync "$main" key alt+v 1   # View, 1x
find_frame "$work/expected.png" 640 200 >/dev/null || fail "no menu before the click"
top=$(find_frame "$work/expected.png" 640 200)
xdotool windowfocus --sync "$main" key 4
sleep 1
import -window "$main" "$work/window.png"
convert "$work/window.png" -crop "640x200+0+$top" +repage "$work/client.png"
compare -metric AE "$work/client.png" "$work/expected.png" null: 2>/dev/null && fail "key 4 did not open the mouse page"
xdotool mousemove --window "$main" 200 200 click 1
find_frame "$work/expected.png" 640 200 >/dev/null || fail "a quick click did not reach the program"
echo "a quick click reaches the program"
exit_cleanly

# The smallest machine has no room at the default start address: it starts
# all the same, Reset says so in a message box, and the program goes on.
"$nimbrel" --go --main-kb 256 >"$work/stdout" 2>"$work/stderr" &
program_pid=$!
visible_window '^Nimbrel$' >/dev/null || fail "no window for the smallest machine"
sleep 2
kill -0 "$program_pid" 2>/dev/null || fail "the smallest machine ended the program"
xdotool key Return   # the ROM rows' message box
sleep 1
main=$(visible_window '^Nimbrel$') || fail "no main window for the smallest machine"
echo "the smallest machine starts"
exit_cleanly

# A --start the machine cannot use is said in a message box, not on
# stderr; the program then ends with status 2.
"$nimbrel" --go --main-kb 256 --start 2000000 >"$work/stdout" 2>"$work/stderr" &
program_pid=$!
visible_window '^Nimbrel$' >/dev/null || fail "no message box for a --start outside memory"
grep -q -- '--start' "$work/stderr" && fail "the --start refusal went to stderr"
xdotool key Return
status=0
for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program_pid" 2>/dev/null && fail "the program did not end after the --start message"
wait "$program_pid" || status=$?
program_pid=
[ "$status" = 2 ] || fail "a --start outside memory ended with status $status"
echo "a --start outside memory is refused in a message box"

# A bad option: the runner's kind of message, status 2, no window.
status=0
"$nimbrel" --processors many >"$work/stdout" 2>"$work/stderr" || status=$?
[ "$status" = 2 ] || fail "a bad option ended with status $status"
grep -q "^nimbrel: --processors takes a whole number, not 'many'$" "$work/stderr" || fail "no message for a bad option"
