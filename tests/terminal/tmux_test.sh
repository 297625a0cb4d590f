#!/usr/bin/env bash
# The terminal front end in a real terminal: runs the menu example in tmux,
# types into its menu and its INPUT, reads the pane, and checks that the
# terminal is given back in working order (after a normal end and after
# Ctrl+C) with the last screen left readable.
#
#   tmux_test.sh ZQLIB11 MENU.EXE [ZQASM]     exit 0 pass, 1 fail, 77 skipped
#   (with ZQASM it also checks the key codes of the keys it types)
set -u
zqlib=$(realpath "$1") menu=$(realpath "$2") zqasm=${3:+$(realpath "$3")}
here=$(dirname "$(realpath "$0")")
[ -f "$menu" ] || { echo "no $menu"; exit 1; }
ZQLIB=$zqlib SOCK=zqtmux-$$
. "$here/tmux_common.sh"

T -f /dev/null new-session -d -s t -x 100 -y 30 "env -u TMUX TERM=screen-256color PS1='$ ' bash --norc --noprofile" ||
  { echo "tmux cannot start a session: skipped"; exit 77; }
T set-option -t t remain-on-exit on >/dev/null
sleep 0.3
T send-keys -t t "cd '$work' && ulimit -c 0 && stty -g >before" Enter
run() { T send-keys -t t "'$zqlib' --display=terminal '$menu'; echo \"status=\$?\"; stty -g >after" Enter; }

# A normal run: two items, the total, quit.
run
wait_for "Choose:"
T capture-pane -e -p -t t | grep -q $'\e\[[0-9;]*44m' || fail "the title bar is not blue"
# A smaller terminal shows what fits and says so; back to full size.
T resize-window -t t -x 60 -y 15
wait_for "[terminal 60x15: showing 60x14 of 80x25]"
T resize-window -t t -x 100 -y 30
wait_for "Press 1, 2 or 3"
T send-keys -t t 1
wait_for "Price:"
T send-keys -t t "12.5" Enter
wait_for "Item  1  .........    12.50"
T send-keys -t t 1
wait_for "Price:"
T send-keys -t t "7.2" BSpace "25" Enter
wait_for "Item  2  .........     7.25"
T send-keys -t t 2
wait_for "Total of  2 items:    19.75"
T send-keys -t t 3
wait_for "status=0"
wait_for "Goodbye. Items sold: 2"     # the last screen stays readable
cmp -s "$work/before" "$work/after" || fail "terminal settings differ after the run"
T send-keys -t t "clear; echo typed-ok" Enter
wait_for "typed-ok"

# A terminal of 8 colours and 64 colour pairs (xterm, the Linux console) still
# shows the colours.
T send-keys -t t "clear; TERM=xterm '$zqlib' --display=terminal '$menu'; echo \"status=\$?\"" Enter
wait_for "Choose:"
T capture-pane -e -p -t t | grep -q $'\e\[[0-9;]*44m' || fail "no colours with TERM=xterm"
T send-keys -t t 3
wait_for "status=0"
T send-keys -t t "clear" Enter

# Ctrl+C is Ctrl-Break: the run ends with status 130, the terminal recovers.
run
wait_for "Choose:"
T send-keys -t t C-c
wait_for "status=130"
cmp -s "$work/before" "$work/after" || fail "terminal settings differ after Ctrl+C"
T send-keys -t t "echo still-ok" Enter
wait_for "still-ok"

# A crash: the handler gives the terminal back and the last screen stays.
T send-keys -t t "clear" Enter
run
wait_for "Choose:"
pid=$(pgrep -n -f -- "--display=terminal '?$menu") || fail "no process of the run"
kill -SEGV "$pid"
wait_for "status=139"
wait_for "Press 1, 2 or 3"
cmp -s "$work/before" "$work/after" || fail "terminal settings differ after a crash"
T send-keys -t t "echo crash-ok" Enter
wait_for "crash-ok"
# Keys become BIOS key words with the PC's scan codes.
if [ -n "$zqasm" ]; then
  "$zqasm" "$here/keys.zqs" -o "$work/keys.exe" || fail "cannot assemble keys.zqs"
  T send-keys -t t "clear; '$zqlib' --display=terminal '$work/keys.exe'; echo \"status=\$?\"" Enter
  sleep 0.5
  keys=(a Enter Escape Tab BSpace Left Right Up Down Home End PPage NPage IC DC F1 F10 F11 F12 C-a M-x M-1 M-0 M-=)
  want=("k 97" "k 13" "k 27" "k 9" "k 8" "kx 75" "kx 77" "kx 72" "kx 80" "kx 71" "kx 79" "kx 73" "kx 81"
        "kx 82" "kx 83" "kx 59" "kx 68" "kx 133" "kx 134" "k 1" "kx 45" "kx 120" "kx 129" "kx 131")
  for k in "${keys[@]}"; do T send-keys -t t "$k"; sleep 0.05; done
  T send-keys -t t q
  wait_for "status=0"
  got=$(T capture-pane -p -t t | grep '^kx\? ')
  [ "$got" = "$(printf '%s\n' "${want[@]}")" ] || fail "key codes: got $(echo $got), want ${want[*]}"

  # Code page 437 drawn as Unicode, also where the locale names no character
  # set (LC_ALL=C): terminals are UTF-8 today.
  "$zqasm" "$here/cp437.zqs" -o "$work/cp437.exe" || fail "cannot assemble cp437.zqs"
  for loc in C.UTF-8 C; do
    T send-keys -t t "clear; LC_ALL=$loc '$zqlib' --display=terminal '$work/cp437.exe'; echo \"status=\$?\"" Enter
    wait_for "╔══╗ ☺ étΘ ░▒▓█"
    T send-keys -t t Enter
    wait_for "status=0"
  done

  # The wait after a run-time error ends on Enter; other keys are ignored.
  "$zqasm" "$here/errwait.zqs" -o "$work/errwait.exe" || fail "cannot assemble errwait.zqs"
  T send-keys -t t "clear; '$zqlib' --display=terminal '$work/errwait.exe'; echo \"status=\$?\"" Enter
  wait_for "Waiting for input"
  T send-keys -t t x Escape F1
  sleep 0.5
  T capture-pane -p -t t | grep -q "status=" && fail "a key other than Enter ended the wait"
  T send-keys -t t Enter
  wait_for "status=237"

  # A graphics mode: half blocks in colour, the program's text readable in
  # the picture and after the run.
  "$zqasm" "$here/graphics.zqs" -o "$work/graphics.exe" || fail "cannot assemble graphics.zqs"
  T send-keys -t t "clear; '$zqlib' --display=terminal '$work/graphics.exe'; echo \"status=\$?\"" Enter
  wait_for "Graphics here"
  T capture-pane -p -t t | grep -q '▀▀▀▀' || fail "no picture of half blocks"
  T capture-pane -e -p -t t | grep -q $'\e\[[0-9;]*48;5;[0-9]*m' || fail "the picture has no colours"
  T send-keys -t t "ok" Enter
  wait_for "status=0"
  wait_for "Graphics hereok"
  T send-keys -t t "clear" Enter

  # A locale with a decimal comma changes nothing in the program's numbers.
  loc=$(locale -a 2>/dev/null | grep -i -m1 '^de_DE\.utf-\?8$')
  locpath=
  if [ -z "$loc" ] && mkdir -p "$work/loc" && localedef -i de_DE -f UTF-8 "$work/loc/de_DE.UTF-8" >/dev/null 2>&1; then
    loc=de_DE.UTF-8 locpath="LOCPATH='$work/loc'"
  fi
  if [ -n "$loc" ]; then
    "$zqasm" "$here/numbers.zqs" -o "$work/numbers.exe" || fail "cannot assemble numbers.zqs"
    T send-keys -t t "clear; $locpath LC_ALL=$loc '$zqlib' --display=terminal '$work/numbers.exe'; echo \"status=\$?\"" Enter
    sleep 0.5
    T send-keys -t t "2.5" Enter
    wait_for "status=0"
    got=$(T capture-pane -p -t t | head -4)
    [ "$got" = "$(printf ' 1.5\n 3.14\n2.5\n 2.5')" ] || fail "numbers under $loc: $(echo $got)"
  else
    echo "no locale with a decimal comma: that part skipped"
  fi
fi
# Without a desktop display the terminal is the default front end.
T send-keys -t t "clear; env -u DISPLAY -u WAYLAND_DISPLAY '$zqlib' --help" Enter
want='^Here: --display=terminal (no window: .*; standard input and output are a terminal)\.$'
for _ in $(seq 50); do T capture-pane -J -p -t t | grep -q -- "$want" && break; sleep 0.1; done
T capture-pane -J -p -t t | grep -q -- "$want" || fail "not the terminal by default"
echo "terminal test passed"
