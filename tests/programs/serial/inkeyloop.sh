#!/usr/bin/env bash
# With a connected serial line, a headless INKEY$ loop keeps running (it
# would end at once, as a wait for a key, with nothing connected).
set -u
zqlib=$1 zqasm=$2 src=$3 work=$4
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 2
"$zqasm" "$src" -o loop.exe || exit 1
: >IN.BIN
"$zqlib" --display=none --com1=none loop.exe >/dev/null
[ $? = 130 ] || { echo "with nothing connected the loop should end as a key wait"; exit 1; }
"$zqlib" --display=none --com1=file:IN.BIN,OUT.BIN loop.exe >/dev/null &
pid=$!
sleep 1
if ! kill -0 $pid 2>/dev/null; then echo "the loop ended although the line is connected"; exit 1; fi
kill -TERM $pid
wait $pid
[ $? = 130 ] || { echo "SIGTERM should end it with status 130"; exit 1; }
exit 0
