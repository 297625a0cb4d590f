#!/usr/bin/env bash
# Assemble one test program, run it headless and compare what it left behind.
set -u
zqlib= zqasm= src= work= status=0 keys= stdin=/dev/null also=()
while [ $# -gt 0 ]; do
  case "$1" in
    --zqlib) zqlib=$2; shift 2 ;;
    --zqasm) zqasm=$2; shift 2 ;;
    --src) src=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --status) status=$2; shift 2 ;;
    --keys) keys=$2; shift 2 ;;
    --stdin) stdin=$2; shift 2 ;;
    --also) also+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) echo "check.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
base=${src%.zqs}
name=$(basename "$base")
rm -rf "$work" && mkdir -p "$work" || exit 2
"$zqasm" "$src" -o "$work/$name.exe" || { echo "assembly failed"; exit 1; }
for other in "${also[@]}"; do
  n=$(basename "${other%.zqs}" | tr '[:lower:]' '[:upper:]')
  "$zqasm" "$other" -o "$work/$n.EXE" || { echo "assembly of $other failed"; exit 1; }
done
# The program runs in its work folder, so files it writes land there; an
# optional NAME.files folder is copied in first.
[ -d "$base.files" ] && cp -r "$base.files/." "$work/"
cd "$work" || exit 2
"$zqlib" --display=none --screen-dump="$work/screen.out" --attr-dump="$work/attr.out" \
  ${keys:+--keys="$keys"} "$@" "$name.exe" <"$stdin" >"$work/stdout.out" 2>"$work/stderr.out"
got=$?
fail=0
if [ "$got" != "$status" ]; then
  echo "exit status $got, expected $status"; cat "$work/stderr.out"; fail=1
fi
# Trailing empty lines of a screen do not matter.
trim() { sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$1"; }
for pair in screen:screen.out stdout:stdout.out stderr:stderr.out attr:attr.out; do
  want="$base.${pair%%:*}"
  [ -f "$want" ] || continue
  if ! diff -u <(trim "$want") <(trim "$work/${pair#*:}") >"$work/${pair%%:*}.diff"; then
    echo "--- ${pair%%:*} differs:"; cat "$work/${pair%%:*}.diff"; fail=1
  fi
done
# Files the program should have written: NAME.expect/* compared byte for byte.
if [ -d "$base.expect" ]; then
  for f in "$base.expect"/*; do
    if ! cmp "$f" "$work/$(basename "$f")"; then echo "--- file $(basename "$f") differs"; fail=1; fi
  done
fi
exit $fail
