#!/usr/bin/env bash
# tests/fuzz/run.sh BUILD SECONDS [FINDINGS]
#
# Run every fuzz target of a fuzz build (BUILD/tests/fuzz/zq_fuzz_*), or
# those named in FUZZ_TARGETS, at the same time, one process each, for
# SECONDS. Each starts from the reviewed
# corpus in tests/fuzz/corpus/NAME, the inputs it gathered in earlier runs
# (BUILD/fuzz-corpus/NAME) and seeds made from the bundled programs; what it
# finds (crash-*, timeout-*, leak-*, oom-* files) goes to FINDINGS (default
# BUILD/findings, emptied first), and a target that found something goes on
# for the rest of its time, at most three findings. Prints each target's
# figures; exits 1 when anything was found.
set -euo pipefail
build=$(cd "$1" && pwd); seconds=${2:-3600}
findings=${3:-$build/findings}
root=$(cd "$(dirname "$0")/../.." && pwd)
# FUZZ_TARGETS="image asm" runs only those.
read -ra targets <<<"${FUZZ_TARGETS:-image forms asm keys dospath comopt input using}"
declare -A maxlen=([image]=4096 [forms]=4096 [asm]=4096 [keys]=512 [dospath]=1024 [comopt]=128 [input]=1024 [using]=300)

rm -rf "$findings"; mkdir -p "$findings" "$build/fuzz-logs"
# The targets write program files and folder trees for every input: in
# memory when the machine has a memory file system.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Seeds: the bundled programs as images (for the image target) and as
# source (for the assembler).
mkdir -p "$work/seed-image" "$work/seed-asm"
i=0
for src in "$root"/examples/*.zqs "$root"/bench/*.zqs "$root"/tests/programs/*/*.zqs; do
  [ -f "$src" ] || continue
  # The drawing benchmarks fill the whole screen again and again: far too
  # slow a seed in a sanitizer build.
  case $(basename "$src") in draw*.zqs) continue ;; esac
  i=$((i + 1))
  cp "$src" "$work/seed-asm/seed$i.zqs"
  if "$build/zqasm" "$src" -o "$work/seed.exe" 2>/dev/null; then
    tail -c +19996 "$work/seed.exe" >"$work/seed-image/seed$i.img"
  fi
done

deadline=$(($(date +%s) + seconds))
one() {  # one TARGET: fuzz until the deadline, starting again after a finding
  local t=$1 found=0 left
  local corpus=$build/fuzz-corpus/$t log=$build/fuzz-logs/$t.log
  local seeds=("$root/tests/fuzz/corpus/$t")
  [ -d "$work/seed-$t" ] && seeds+=("$work/seed-$t")
  # The differential target runs program images too.
  [ "$t" = forms ] && seeds+=("$root/tests/fuzz/corpus/image" "$work/seed-image")
  mkdir -p "$corpus"; : >"$log"
  while left=$((deadline - $(date +%s))); [ "$left" -gt 0 ] && [ "$found" -lt 3 ]; do
    (cd "$work" && "$build/tests/fuzz/zq_fuzz_$t" -max_total_time="$left" -max_len="${maxlen[$t]}" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/$t-" \
      "$corpus" "${seeds[@]}" >>"$log" 2>&1) || found=$((found + 1))
  done
}
for t in "${targets[@]}"; do one "$t" & done
wait

status=0
printf '%-8s %12s %6s %6s %7s %s\n' target executions cov ft corpus findings
for t in "${targets[@]}"; do
  log=$build/fuzz-logs/$t.log
  execs=$(grep -h '^stat::number_of_executed_units' "$log" | awk '{s += $2} END {print s + 0}')
  last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1)
  cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$last"); ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  n=$(find "$findings" -name "$t-*" | wc -l)
  printf '%-8s %12s %6s %6s %7s %s\n' "$t" "$execs" "${cov:-?}" "${ft:-?}" "$(ls "$build/fuzz-corpus/$t" | wc -l)" "$n"
done
if [ -n "$(ls -A "$findings")" ]; then
  for f in "$findings"/*; do
    t=$(basename "$f"); t=${t%%-*}
    echo "== $(basename "$f") (log: $build/fuzz-logs/$t.log)"
    grep -E 'ERROR|SUMMARY|==[0-9]+==|#[0-9] 0x' "$build/fuzz-logs/$t.log" | head -12
  done
  echo "fuzzing found $(ls "$findings" | wc -l) failure(s), inputs in $findings"
  status=1
fi
exit $status
