#!/usr/bin/env bash
# Ctrl-Break and termination signals end a run through the clean-up path:
# exit status 130, and the screen dump is still written.
set -u
zqlib=$1 zqasm=$2 src=$3 work=$4
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 2
"$zqasm" "$src" -o loop.exe || exit 1
fail=0
run() {  # run SIGNAL COUNT: start the loop, let it reach the tight part, signal it
  "$zqlib" --display=none --screen-dump=screen.txt loop.exe >/dev/null &
  pid=$!
  sleep 0.5
  for _ in $(seq "$2"); do kill -s "$1" $pid; sleep 0.2; done
  ( sleep 5; kill -9 $pid 2>/dev/null ) &
  watchdog=$!
  wait $pid
  status=$?
  kill $watchdog 2>/dev/null
  wait $watchdog 2>/dev/null
  echo "$1 x$2: status $status"
  [ "$status" = 130 ] || fail=1
  grep -q '\.\.\.\.' screen.txt || { echo "no screen dump"; fail=1; }
  rm -f screen.txt
}
# One Ctrl-Break is only noticed at a break-check point, which the tight loop
# has none of; a second one ends it anyway. SIGTERM and SIGHUP end it at once.
run INT 2
run TERM 1
run HUP 1
exit $fail
