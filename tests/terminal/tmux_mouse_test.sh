#!/usr/bin/env bash
# The mouse in a real terminal: runs the buttons example in tmux and works it
# with mouse reports sent to the pane as a terminal sends them (xterm
# protocol: ESC [ M, then button, column and row, each plus 32): a click on
# Add and a typed quantity, a click on the gift-wrap option, a motion that
# draws the pointer over a cell without changing the text, a click on Quit.
#
#   tmux_mouse_test.sh ZQLIB11 BUTTONS.EXE     exit 0 pass, 1 fail, 77 skipped
set -u
zqlib=$(realpath "$1") example=$(realpath "$2")
[ -f "$example" ] || { echo "no $example"; exit 1; }
ZQLIB=$zqlib SOCK=zqmouse-$$
. "$(dirname "$(realpath "$0")")/tmux_common.sh"

# A 100 x 30 pane shows the 80 x 25 screen from terminal column 11, row 3
# (1-based): the PC's cell (row R, column C), 0-based, is at 11 + C, 3 + R.
report() {  # report BUTTON-CODE PC-ROW PC-COLUMN
  T send-keys -t t -H 1b 5b 4d "$(printf '%x' $(( $1 + 32 )))" "$(printf '%x' $(( 11 + $3 + 32 )))" \
    "$(printf '%x' $(( 3 + $2 + 32 )))"
}
click() { report 0 "$1" "$2"; sleep 0.1; report 3 "$1" "$2"; sleep 0.1; }

T -f /dev/null new-session -d -s t -x 100 -y 30 "env -u TMUX TERM=screen-256color PS1='$ ' bash --norc --noprofile" ||
  { echo "tmux cannot start a session: skipped"; exit 77; }
T set-option -t t remain-on-exit on >/dev/null
sleep 0.3
T send-keys -t t "cd '$work' && '$zqlib' --display=terminal '$example'; echo \"status=\$?\"" Enter
wait_for "Click a button"
click 4 8                              # Add
wait_for "Quantity:"
T send-keys -t t "7" Enter
wait_for "Last entry  1:     7"
click 7 6                              # the gift-wrap option
wait_for "♦Gift wrap"
# A motion over a blank cell: the cell looks different, the text is the same.
before=$(T capture-pane -e -p -t t | sed -n 22p)
text=$(T capture-pane -p -t t | sed -n 22p)
report 35 19 40
sleep 0.5
[ "$(T capture-pane -e -p -t t | sed -n 22p)" != "$before" ] || fail "no pointer drawn after a motion"
[ "$(T capture-pane -p -t t | sed -n 22p)" = "$text" ] || fail "the pointer changed the text of the cell"
report 0 4 48                          # Quit (the run ends on the press)
wait_for "status=0"
wait_for "Goodbye. Entries: 1  Total: 7  (gift wrapped)"
echo "terminal mouse test passed"
