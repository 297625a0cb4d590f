# Shared by the tmux tests: sourced with ZQLIB (the run-time) and SOCK (a
# tmux server name of its own) set. Skips (77) without tmux or without the
# terminal front end; gives T (tmux on that server), a work folder removed
# at the end, fail (prints the pane) and wait_for.
command -v tmux >/dev/null 2>&1 || { echo "tmux is not installed: skipped"; exit 77; }
"$ZQLIB" --help 2>/dev/null | grep -q -- '--display=terminal' ||
  { echo "zqlib11 was built without the terminal front end: skipped"; exit 77; }

work=$(mktemp -d)
T() { tmux -L "$SOCK" "$@"; }
cleanup() { T kill-server >/dev/null 2>&1; rm -rf "$work"; }
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- pane:"
  T capture-pane -p -t t
  exit 1
}
# Waits up to 10 s for TEXT to show in the pane.
wait_for() {
  for _ in $(seq 100); do
    T capture-pane -p -t t | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "never saw '$1'"
}
