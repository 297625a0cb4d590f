#!/usr/bin/env bash
# The README's first-program walkthrough, run as it stands there: every ```sh
# block of the section "Your first program" runs in order in one scratch
# folder, with the built programs on PATH; a ```text block right after one is
# the standard output it must print, exactly. The one block that runs the
# program in the terminal (zqlib11 without --display) runs in tmux, typing
# what the README says to type; its text block must show in the terminal.
#   walkthrough.sh README BUILD_DIR WORK      exit 0 pass, 1 fail, 77 no tmux
set -u
readme=$(realpath "$1") bin=$(realpath "$2") work=$3
rm -rf "$work" && mkdir -p "$work/blocks" "$work/run" || exit 2
work=$(realpath "$work")
awk -v dir="$work/blocks" '
  /^## Your first program/ { on = 1; next }
  on && /^## / { on = 0 }
  !on { next }
  /^```/ {
    if (inside) { inside = 0; close(f) }
    else { n++; f = sprintf("%s/%02d.%s", dir, n, substr($0, 4)); inside = 1; printf "" > f }
    next
  }
  inside { print > f }
' "$readme"
ls "$work/blocks"/*.sh >/dev/null 2>&1 || { echo "no sh blocks in the walkthrough"; exit 1; }
export PATH="$bin:$PATH"
cd "$work/run" || exit 2
fail=0 skipped=0
interactive() { grep -qE '^zqlib11 ' "$1" && ! grep -q -- '--display' "$1"; }

# The terminal step: type Bob, Enter, 0, Enter; the screen must show the text
# block; Enter ends the wait with the error's status.
terminal_step() {  # terminal_step SH_BLOCK TEXT_BLOCK
  command -v tmux >/dev/null 2>&1 || { echo "tmux is not installed: the terminal step is skipped"; skipped=1; return; }
  local sock=zqreadme-$$
  T() { tmux -L "$sock" "$@"; }
  T -f /dev/null new-session -d -s t -x 100 -y 30 \
    "env -u TMUX -u DISPLAY -u WAYLAND_DISPLAY TERM=screen-256color PATH='$PATH' PS1='$ ' bash --norc --noprofile" ||
    { echo "tmux cannot start a session: the terminal step is skipped"; skipped=1; return; }
  seen() {  # seen TEXT: waits up to 10 s for TEXT in the pane
    for _ in $(seq 100); do T capture-pane -p -t t | grep -qF -- "$1" && return 0; sleep 0.1; done
    return 1
  }
  T send-keys -t t "cd '$work/run' && $(cat "$1"); echo status=\$?" Enter
  if ! seen "Your name?"; then echo "FAIL: the program did not start in the terminal"; fail=1; fi
  T send-keys -t t Bob Enter
  seen "How many?"
  T send-keys -t t 0 Enter
  if seen "Waiting for input"; then
    while IFS= read -r line; do
      [ -z "$line" ] && continue
      T capture-pane -p -t t | grep -qF -- "$line" ||
        { echo "FAIL: the terminal does not show '$line'"; fail=1; }
    done <"$2"
  else
    echo "FAIL: no error wait in the terminal"; fail=1
  fi
  T send-keys -t t Enter
  seen "status=237" || { echo "FAIL: the terminal run did not end with status 237"; fail=1; }
  [ $fail = 0 ] || T capture-pane -p -t t
  T kill-server >/dev/null 2>&1
}

for block in "$work/blocks"/*.sh; do
  n=$(basename "$block" .sh)
  next=$(printf '%02d' $((10#$n + 1)))
  want=$work/blocks/$next.text
  [ -f "$want" ] || want=
  if interactive "$block"; then
    [ -n "$want" ] || { echo "FAIL: the terminal step shows no screen"; fail=1; continue; }
    terminal_step "$block" "$want"
    continue
  fi
  bash -e "$block" </dev/null >"$work/out.txt" 2>"$work/err.txt"
  status=$?
  if [ $status != 0 ]; then
    echo "FAIL: block $n ended with status $status:"; cat "$block"; cat "$work/err.txt"; fail=1
  elif [ -n "$want" ] && ! diff -u "$want" "$work/out.txt"; then
    echo "FAIL: block $n printed something else:"; cat "$block"; fail=1
  fi
done
[ $fail = 0 ] && [ $skipped = 1 ] && exit 77
exit $fail
