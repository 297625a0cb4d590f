#!/bin/sh
# Build the interpreter for speed, run every benchmark program, check its
# CHECKSUM line and print one table, with the peer interpreters' figures and
# our ratio to native C for the benchmarks that the peers run as well.
#
#   bench/run.sh [--peers] [BENCH ...]      default: every bench/*.zqs
#   bench/run.sh --check [BENCH ...]
#
#   --peers   also run the peers' runner for fresh figures (gcc and
#             hyperfine needed): C alone by default, PEERS="c yabasic
#             brandy" for those peers side by side with ours, in one run.
#   --check   run each benchmark once and check its checksum, nothing else:
#             exit status 1 when a checksum is wrong or a program fails. It
#             never judges speed.
#
# Environment:
#   RUNS       runs per benchmark, the median is shown    (default 3)
#   BUILD_DIR  build folder                                (default build-bench)
#   PEERS_DIR  the peer benchmarks                (default ../shared/bench-peers
#              beside the repository)
#   PEERS      columns for --peers                         (default "c")
#   BEFORE     another zqlib11 (an earlier build), timed on the same programs
#              in the same run, each of its runs right after one of ours:
#              column before_s (whole process, median)
#
# Columns: wall_s is the whole process (wall clock, as the peers are timed),
# loop_s the statement loop as --stats measures it; rss_kB the peak resident
# set (from /usr/bin/time when present); C_s and the peers' columns are the
# figures from the peers' README (fresh with --peers for the peers run),
# x_C = wall_s / C_s. Exit status 1 when a checksum is wrong or a program fails.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
PEERS_DIR=${PEERS_DIR:-$root/../shared/bench-peers}
BUILD_DIR=${BUILD_DIR:-$root/build-bench}
RUNS=${RUNS:-3}
with_peers=0
check=0
while [ $# -gt 0 ]; do
    case "$1" in
    --peers) with_peers=1; shift ;;
    --check) check=1; shift ;;
    *) break ;;
    esac
done
[ $check = 1 ] && { RUNS=1; with_peers=0; }

# Expected checksums. The peers' benchmarks: their C programs' output (also
# in the peers' README); ours: the programs in bench/ref/.
expected() {
    case "$1" in
    intloop)   echo "8897 10050" ;;
    realmath)  echo "5273325" ;;
    strings)   echo "16560942 1000" ;;
    sieve)     echo "1899 474750" ;;
    gosub)     echo "8416 20000" ;;
    fileio)    echo "200000 56866666" ;;
    realloop)  echo "2397 900" ;;
    printloop) echo "1620000" ;;
    strbuild)  echo "42279000 100" ;;
    drawlines) echo "5" ;;       # the drawing programs: the colour of one pixel at the end
    drawcircles) echo "0" ;;
    drawfills) echo "3" ;;
    drawanim)  echo "4" ;;
    *)         echo "" ;;
    esac
}

# The peers' figures for one benchmark from their README's table:
# "C bwbasic yabasic brandy" in seconds, "-" where there is none.
peer_figures() {
    [ -f "$PEERS_DIR/README.md" ] || { echo "- - - -"; return; }
    awk -F'|' -v b="$1" '
        /^## Figures/ { on = 1 }
        on && $2 ~ "^ *" b " *$" {
            out = ""
            for (i = 3; i <= 6; i++) {
                v = $i; sub(/^ */, "", v); split(v, w, " ")
                out = out (w[1] ~ /^[0-9.]+$/ ? w[1] : "-") " "
            }
            print out; found = 1; exit
        }
        END { if (!found) print "- - - -" }' "$PEERS_DIR/README.md"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "-" }'; }

echo "building (Release) in $BUILD_DIR" >&2
cmake -S "$root" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF >/dev/null &&
    cmake --build "$BUILD_DIR" -j4 --target zqlib11 bench >/dev/null ||
    { echo "build failed" >&2; exit 2; }
zq=$BUILD_DIR/zqlib11

if [ $# -gt 0 ]; then
    BENCHES=$*
else
    BENCHES=""
    for b in intloop realmath strings sieve gosub fileio; do
        [ -f "$here/$b.zqs" ] && BENCHES="$BENCHES $b"
    done
    for f in "$here"/*.zqs; do
        b=$(basename "$f" .zqs)
        case " $BENCHES " in *" $b "*) ;; *) BENCHES="$BENCHES $b" ;; esac
    done
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# Fresh C figures: the peers' runner, C column only unless PEERS says more.
fresh=""
if [ $with_peers = 1 ]; then
    peer_list=""
    for b in $BENCHES; do [ -d "$PEERS_DIR/$b" ] && peer_list="$peer_list $b"; done
    if [ -n "$peer_list" ]; then
        echo "running the peers' runner (PEERS=${PEERS:-c}):$peer_list" >&2
        PEERS=${PEERS:-c} sh "$PEERS_DIR/run-peers.sh" $peer_list | tee "$work/peers.txt" >&2
        fresh=$work/peers.txt
    fi
fi

timer=""
[ -x /usr/bin/time ] && timer=/usr/bin/time
status=0
[ $check = 1 ] || printf '%-9s %7s %7s %10s %10s %7s  %-8s %8s %7s %8s %8s %8s %8s\n' \
    bench wall_s loop_s statements stmts/s rss_kB checksum C_s x_C yabasic brandy bwbasic before_s
for b in $BENCHES; do
    exe=$BUILD_DIR/bench/$b.exe
    [ -f "$exe" ] || { echo "no benchmark $b" >&2; status=1; continue; }
    want=$(expected "$b")
    : > "$work/wall"; : > "$work/loop"; : > "$work/rss"; : > "$work/before"
    ok=ok; stmts=-; i=0
    while [ $i -lt "$RUNS" ]; do
        i=$((i + 1))
        run=$work/run; rm -rf "$run"; mkdir "$run"   # a clean folder: fileio writes there
        t0=$(date +%s%N)
        if [ -n "$timer" ]; then
            (cd "$run" && $timer -f 'maxrss %M' -o "$work/time" "$zq" --display=none --stats \
                --screen-dump="$work/screen" "$exe" >"$work/stdout" 2>"$work/stderr")
        else
            (cd "$run" && "$zq" --display=none --stats --screen-dump="$work/screen" "$exe" \
                >"$work/stdout" 2>"$work/stderr")
        fi
        rc=$?
        t1=$(date +%s%N)
        if [ $rc -ne 0 ]; then ok="FAIL:$rc"; break; fi
        echo $(( (t1 - t0) / 1000 )) | awk '{ printf "%.3f\n", $1 / 1e6 }' >> "$work/wall"
        sed -n 's/.*statements: \([0-9]*\) *seconds: \([0-9.]*\).*/\1 \2/p' "$work/stderr" > "$work/stats"
        stmts=$(cut -d' ' -f1 "$work/stats"); cut -d' ' -f2 "$work/stats" >> "$work/loop"
        [ -n "$timer" ] && sed -n 's/^maxrss //p' "$work/time" >> "$work/rss"
        if [ -n "${BEFORE:-}" ] && [ $check = 0 ]; then
            rm -rf "$run"; mkdir "$run"
            t0=$(date +%s%N)
            (cd "$run" && "$BEFORE" --display=none "$exe" >/dev/null 2>&1)
            t1=$(date +%s%N)
            echo $(( (t1 - t0) / 1000 )) | awk '{ printf "%.3f\n", $1 / 1e6 }' >> "$work/before"
        fi
        got=$(grep -a '^CHECKSUM' "$work/screen" | tr -s ' ' | sed 's/ *$//; s/^CHECKSUM *//' | tail -n 1)
        if [ -z "$want" ]; then ok="($got)"
        elif [ "$got" != "$want" ]; then ok="WRONG:$got"; break
        fi
    done
    case "$ok" in ok|"("*) ;; *) status=1 ;; esac
    wall=$(median < "$work/wall"); loop=$(median < "$work/loop"); rss=$(median < "$work/rss")
    before=$(median < "$work/before")
    rate=$(awk -v n="$stmts" -v t="$loop" 'BEGIN { if (t + 0 > 0) printf "%.0f", n / t; else print "-" }')
    set -- $(peer_figures "$b")
    c=$1; bw=$2; ya=$3; br=$4
    if [ -n "$fresh" ]; then
        f=$(awk -v b="$b" '$1 == b && $2 == "c" && $3 == "-O2" { print $4 }' "$fresh")
        [ -n "$f" ] && c=$f
        for p in yabasic brandy bwbasic; do
            f=$(awk -v b="$b" -v p="$p" '$1 == b && $2 == p && $3 ~ /^[0-9.]+$/ { print $3 }' "$fresh")
            [ -n "$f" ] || continue
            case $p in yabasic) ya=$f ;; brandy) br=$f ;; bwbasic) bw=$f ;; esac
        done
    fi
    if [ $check = 1 ]; then
        printf '%-9s %s\n' "$b" "$ok"
        continue
    fi
    x=$(awk -v w="$wall" -v c="$c" 'BEGIN { if (c + 0 > 0 && w + 0 > 0) printf "%.0f", w / c; else print "-" }')
    printf '%-9s %7s %7s %10s %10s %7s  %-8s %8s %7s %8s %8s %8s %8s\n' \
        "$b" "$wall" "$loop" "$stmts" "$rate" "${rss:--}" "$ok" "$c" "$x" "$ya" "$br" "$bw" "$before"
done
exit $status
