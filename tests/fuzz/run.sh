#!/usr/bin/env bash
# Run the fuzz targets of a fuzz build for a few seconds each, in a scratch
# folder (the programs may create and delete files), seeded with the test
# programs' images.
set -euo pipefail
build=$(cd "$1" && pwd); seconds=${2:-20}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/corpus"
# Seeds: the images of the assembled examples and test programs, stub removed.
for exe in $(find "$build" -name '*.exe' 2>/dev/null | head -200); do
  tail -c +19996 "$exe" >"$scratch/corpus/$(basename "$exe").img" 2>/dev/null || true
done
cd "$scratch"
"$build/tests/fuzz/zq_fuzz_image" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -print_final_stats=1 corpus 2>&1 | tail -5
