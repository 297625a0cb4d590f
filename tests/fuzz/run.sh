#!/usr/bin/env bash
# Run the fuzz targets of a fuzz build for a few seconds each, in a scratch
# folder (the programs may create and delete files), seeded with the test
# programs' images.
set -euo pipefail
build=$(cd "$1" && pwd); seconds=${2:-20}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/corpus"
# Seeds: the images of the examples, benchmarks and test programs, stub removed.
root=$(cd "$(dirname "$0")/../.." && pwd)
i=0
for src in "$root"/examples/*.zqs "$root"/bench/*.zqs "$root"/tests/programs/*/*.zqs; do
  [ -f "$src" ] || continue
  # The drawing benchmarks fill the whole screen again and again: far too
  # slow a seed in a sanitizer build.
  case $(basename "$src") in draw*.zqs) continue ;; esac
  i=$((i + 1))
  if "$build/zqasm" "$src" -o "$scratch/seed.exe" 2>/dev/null; then
    tail -c +19996 "$scratch/seed.exe" >"$scratch/corpus/seed$i.img"
  fi
done
rm -f "$scratch/seed.exe"
cd "$scratch"
if ! "$build/tests/fuzz/zq_fuzz_image" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -print_final_stats=1 corpus >fuzz.log 2>&1; then
  grep -v '^#' fuzz.log | head -60
  for crash in crash-* timeout-* leak-*; do
    [ -f "$crash" ] && { echo "input (hex):"; od -An -tx1 "$crash" | head -20; }
  done
  echo "fuzzing found a failure"
  exit 1
fi
grep -E '^stat::(number_of_executed_units|new_units_added)' fuzz.log
