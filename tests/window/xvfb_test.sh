#!/usr/bin/env bash
# The window front end on a real X display (an Xvfb started here): keys typed
# through X arrive as the PC's key words, a program's answers appear, a
# screenshot taken in the window is the headless rendering pixel for pixel,
# closing the window ends a run (also one that computes) with its files
# written, Enter ends the wait after a run-time error, the text screen is
# copied and pasted through the clipboard; and the front end is
# chosen by the rules (a window on a display, none without one).
#
#   xvfb_test.sh ZQLIB11 ZQASM XWIN     exit 0 pass, 1 fail, 77 skipped
set -u
zqlib=$(realpath "$1") zqasm=$(realpath "$2") xwin=$(realpath "$3")
here=$(dirname "$(realpath "$0")")
skip() { echo "$*: skipped"; exit 77; }
"$zqlib" --help | grep -q -- '--display=window' || skip "zqlib11 was built without the window front end"
command -v Xvfb >/dev/null 2>&1 || skip "Xvfb is not installed"
command -v xdotool >/dev/null 2>&1 || skip "xdotool is not installed"

work=$(mktemp -d)
xpid=
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Xvfb picks a free display number and writes it to file descriptor 3;
# -noreset: without it the server starts afresh each time its last client
# leaves, and a run connecting just then finds no display.
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1600x1200x24 3>"$work/display" 2>"$work/xvfb.log" &
xpid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; kill -0 "$xpid" 2>/dev/null || break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; skip "Xvfb cannot start here"; }
export DISPLAY=:$(head -1 "$work/display")
unset WAYLAND_DISPLAY
# The server answers clients only once it is up: wait for it, so that no run
# below finds the display unusable and goes headless.
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
xdotool getdisplaygeometry >/dev/null 2>&1 || { cat "$work/xvfb.log"; skip "Xvfb does not answer here"; }
cd "$work" || exit 2
for p in greet busy draw still mouse; do "$zqasm" "$here/$p.zqs" -o "$work/$p.exe" || fail "cannot assemble $p.zqs"; done
"$zqasm" "$here/../terminal/keys.zqs" -o "$work/keys.exe" || fail "cannot assemble keys.zqs"

# The choice of the front end.
here() { "$@" --help 2>&1 >/dev/null; }  # the choice, on standard error
[ "$(here "$zqlib")" = 'Here: --display=window.' ] || fail "a display is set, but: $(here "$zqlib")"
[ "$(here env -u DISPLAY "$zqlib")" = 'Here: --display=none (no window: neither DISPLAY nor WAYLAND_DISPLAY is set; standard input and output are not a terminal).' ] ||
  fail "no display: $(here env -u DISPLAY "$zqlib")"
here env DISPLAY=:9999 "$zqlib" | grep -q '^Here: --display=none (no window: no window opens on the display' ||
  fail "a display that is not there: $(here env DISPLAY=:9999 "$zqlib")"
env -u DISPLAY "$zqlib" --keys='Bob{Enter}q' --screen-dump=screen.txt greet.exe </dev/null >/dev/null ||
  fail "the run without a display failed"
grep -q 'Hello, Bob!' screen.txt || fail "the run without a display: $(cat screen.txt)"

# Starts PROGRAM in a window (the default on a display) in the background
# and waits for its window; sets pid and win.
start() {
  "$zqlib" --display=window --screen-dump="$work/screen.txt" "$@" >"$work/stdout.txt" 2>"$work/stderr.txt" &
  pid=$!
  win=
  for _ in $(seq 100); do
    win=$(xdotool search --onlyvisible --name "^${!#}\$" 2>/dev/null | head -1)
    [ -n "$win" ] && break
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; fail "the run of $* ended (status $?) before its window showed: $(cat "$work/stderr.txt")"; }
    sleep 0.1
  done
  [ -n "$win" ] || fail "no window titled ${!#}"
  xdotool windowfocus "$win" || fail "cannot focus the window"
  sleep 0.2
}
# Waits up to 10 s for the run to end; sets status.
finish() {
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && { kill "$pid"; fail "the run did not end: $1"; }
  wait "$pid"
  status=$?
}

# Keys typed through X: one line per key with its character code (k) or
# the scan code of an extended key (kx); two runs, each fits the screen.
keys() {  # keys "KEYS..." "TEXT" "WANTED LINES..." [XDOTOOL COMMAND...]
  start keys.exe
  xdotool key --delay 40 $1
  [ -n "$2" ] && xdotool type --delay 60 "$2"
  [ $# -gt 3 ] && xdotool "${@:4}"
  xdotool key q
  finish "keys"
  [ "$status" = 0 ] || fail "keys: status $status"
  got=$(grep '^kx\? ' "$work/screen.txt")
  [ "$got" = "$(printf '%s\n' $3 | sed 's/_/ /')" ] || fail "key codes: got $(echo $got), want $3"
}
keys "a shift+a ctrl+a alt+x alt+1 F1 shift+F1 F11 F12 Up ctrl+Left Home End Prior Next" "" \
  "k_97 k_65 k_1 kx_45 kx_120 kx_59 kx_84 kx_133 kx_134 kx_72 kx_115 kx_71 kx_79 kx_73 kx_81"
keys "Insert Delete BackSpace Escape Tab shift+Tab Return KP_Enter KP_Add bracketleft shift+2 ctrl+bracketleft" "xé£" \
  "kx_82 kx_83 k_8 k_27 k_9 kx_15 k_13 k_13 k_43 k_91 k_64 k_27 k_120 k_130 k_156 k_171" \
  keydown alt key KP_1 key KP_7 key KP_1 keyup alt  # Alt and a code on the keypad

# A name typed into INPUT is greeted; a screenshot taken in the window
# (Ctrl+Alt+S, beside the program) is the headless rendering of that screen;
# closing the window ends the run as Ctrl-Break does, the file closed.
rm -f greet-*.png NAMES.TXT
start greet.exe
xdotool type --delay 40 'Ada'
xdotool key Return
sleep 0.5
xdotool key ctrl+alt+s
for _ in $(seq 50); do [ -s greet-1.png ] && break; sleep 0.1; done
[ -s greet-1.png ] || fail "no screenshot greet-1.png: $(cat "$work/stderr.txt")"
"$xwin" close "$win" || fail "cannot ask the window to close"
finish "closing the window"
[ "$status" = 130 ] || fail "closed: status $status, not 130: $(cat "$work/stderr.txt")"
grep -q 'Hello, Ada! ╔═╗ é' "$work/screen.txt" || fail "no answer on the screen: $(cat "$work/screen.txt")"
[ "$(od -An -c NAMES.TXT | tr -s ' ')" = " A d a \r \n 032" ] || fail "NAMES.TXT: $(od -An -c NAMES.TXT)"
"$zqlib" --display=none --quiet --keys='Ada{Enter}' --screenshot="$work/headless.png" greet.exe 2>/dev/null
cmp -s greet-1.png headless.png || fail "the window's screenshot differs from the headless rendering"

# What the window shows is its screenshot scaled as the window places it,
# whatever its size (4:3, whole multiples where they fit, black around), in
# text mode (400 rows shown as 480) and in a graphics mode; the screenshot
# of a graphics mode is the headless rendering too.
shows_at() {  # shows_at PNG WIDTHxHEIGHT...
  local png=$1 size
  shift
  for size in "$@"; do
    xdotool windowsize "$win" ${size/x/ } && sleep 0.6
    "$xwin" shows "$win" "$png" || fail "the window at $size does not show $png"
  done
}
rm -f still-*.png draw-*.png
start still.exe
xdotool windowmove "$win" 0 0
xdotool key ctrl+alt+s
for _ in $(seq 50); do [ -s still-1.png ] && break; sleep 0.1; done
[ -s still-1.png ] || fail "no screenshot still-1.png: $(cat "$work/stderr.txt")"
shows_at still-1.png 640x480 1000x700 1300x1000 500x600
xdotool key q
finish "the text picture"
start draw.exe
xdotool windowmove "$win" 0 0
sleep 0.3
xdotool key ctrl+alt+s
for _ in $(seq 50); do [ -s draw-1.png ] && break; sleep 0.1; done
[ -s draw-1.png ] || fail "no screenshot draw-1.png: $(cat "$work/stderr.txt")"
shows_at draw-1.png 640x480 1300x1000 900x500
xdotool key q
finish "the graphics picture"
"$zqlib" --display=none --quiet --screenshot="$work/draw-headless.png" draw.exe 2>/dev/null
cmp -s draw-1.png draw-headless.png || fail "the window's screenshot of screen mode 12 differs from the headless one"

# Ctrl+Insert copies the text screen, Shift+Insert types it: the first line
# answers the INPUT, the second arrives as keys.
start greet.exe
sleep 0.3
xdotool key ctrl+Insert shift+Insert
sleep 0.5
xdotool key q
finish "copy and paste"
[ "$status" = 0 ] || fail "copy and paste: status $status"
[ "$(grep -c 'NameWindow test$\|^Hello, Window test! \|^k 78$\|^k 97$\|^k 109$\|^k 101$' "$work/screen.txt")" = 6 ] ||
  fail "copy and paste: $(cat "$work/screen.txt")"

# The mouse, where the driver model is built in: presses through X reach
# the program at the driver's position (text mode 640 x 200 over the
# picture), with their buttons.
if "$zqlib" --help | grep -q -- '--mouse='; then
  start mouse.exe
  xdotool windowmove "$win" 0 0 windowsize "$win" 640 480
  sleep 0.5
  xdotool mousemove --window "$win" 100 240 click 1 sleep 0.3 mousemove --window "$win" 639 479 click 3 \
    sleep 0.3 mousemove --window "$win" 8 0 click 2 sleep 0.3
  xdotool key q
  finish "the mouse"
  [ "$(head -3 "$work/screen.txt")" = "$(printf ' 13  13  1\n 80  25  2\n 2  1  4')" ] ||
    fail "mouse presses (status $status): $(head -3 "$work/screen.txt") $(cat "$work/stderr.txt")"
else
  echo "zqlib11 has no mouse driver yet: the mouse part skipped"
fi

# Ctrl+C is Ctrl-Break.
start greet.exe
xdotool key ctrl+c
finish "Ctrl+C"
[ "$status" = 130 ] || fail "Ctrl+C: status $status"

# Closing the window while the program computes ends the run.
start busy.exe
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "busy.exe ended by itself"
"$xwin" close "$win"
finish "closing the window of a program that computes"
[ "$status" = 130 ] || fail "closed while computing: status $status"

# After a run-time error the window waits; Enter ends the run, other keys
# do not.
start --keys=e busy.exe
sleep 0.5
xdotool key space
sleep 0.3
kill -0 "$pid" 2>/dev/null || fail "the run did not wait after its error"
xdotool key Return
finish "Enter after a run-time error"
[ "$status" = $((1004 & 255)) ] || fail "after the error: status $status"
grep -q 'runtime error 1004' "$work/screen.txt" || fail "no error message: $(cat "$work/screen.txt")"
echo "window test passed"
