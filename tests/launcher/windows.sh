#!/usr/bin/env bash
# The Windows part of the launcher stub, run for real under Wine, headless,
# watched through Wine's relay trace of the 16-bit KERNEL and USER calls.
#
#   windows.sh PROGRAM
#
# PROGRAM is a program file written by zqasm (stub and image). The Wine
# prefix (32-bit, null graphics driver, relay trace limited to the 16-bit
# KERNEL and USER modules) is made once and kept in
# ${XDG_CACHE_HOME:-$HOME/.cache}/zqlib11; each run works in a fresh folder.
set -euo pipefail
program=$1

for tool in wine wineserver; do
  if ! command -v $tool >/dev/null; then
    echo "FAIL: $tool is not installed (./build.sh test installs wine and wine32)" >&2
    exit 1
  fi
done

cache=${XDG_CACHE_HOME:-$HOME/.cache}/zqlib11
version=$(wine --version | tr -c 'A-Za-z0-9.\n' '-')
export WINEPREFIX=$cache/wine-win32-$version
export WINEARCH=win32
export WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d /tmp/zqwXXXXX)   # an 8.3 name: Wine keeps it as it is
# The Wine server lingers a few seconds after its last program; the runs
# share it, and the test waits for it at the end.
trap 'wineserver -w 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME=$work     # whatever Wine or the DOSBox it may start write there
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

# The prefix, made once (under a lock: parallel runs share it).
mkdir -p "$cache"
exec 9>"$cache/wine.lock"
flock 9
if [ ! -f "$WINEPREFIX/.zq-ready" ]; then
  echo "making the Wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  WINEDEBUG=-all timeout 600 wineboot -i >"$work/wineboot.log" 2>&1 || {
    echo "FAIL: wineboot could not make the prefix" >&2
    tail -20 "$work/wineboot.log" >&2
    exit 1
  }
  WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
  WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /d 'KERNEL.*;USER.*' /f >/dev/null
  wineserver -w
  touch "$WINEPREFIX/.zq-ready"
fi
flock -u 9

# run DIR: start DIR/PROG.EXE from DIR (Wine returns when it has ended); the
# relay trace lands in DIR.trace, Wine's exit status in DIR.status.
run() {
  local status=0
  (cd "$1" && WINEDEBUG=+relay timeout 120 wine PROG.EXE >"$1.out" 2>"$1.trace") || status=$?
  echo "$status" >"$1.status"
}

# The Windows path Wine gives for a host path (all parts are 8.3 names here).
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# The 16-bit KERNEL and USER calls of a trace, one a line:
# "Call KERNEL.166: WINEXEC(...) ret=..." and "Ret  KERNEL.166: WINEXEC() retval=...".
calls() {
  { grep -E '^[0-9a-f]+:(Call |Ret  )(KERNEL|USER)\.[0-9]+: ' "$1" || true; } | sed -E 's/^[0-9a-f]+://'
}

failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# check DIR PATH BEEPS: the stub in DIR ran as a Windows program: it asked
# for its module path (96-byte buffer), gave "wzqlib11.exe PATH" to WinExec
# with SW_SHOWNORMAL, beeped BEEPS times with MessageBeep(0) and ended with
# status 0. Prints what is wrong and returns 1 if anything is.
check() {
  local dir=$1 path=$2 beeps=$3 bad=0 trace=$1.trace want got
  # The relay trace shows the string's address, then the string with each
  # backslash doubled.
  want="\"wzqlib11.exe ${path//\\/\\\\}\",0001)"
  got=$(calls "$trace" | sed -nE 's/^Call KERNEL\.166: WINEXEC\([0-9a-f]{8} (.*) ret=.*/\1/p')
  if [ "$got" != "$want" ]; then
    echo "  WinExec got ${got:-<no call>}, expected $want"
    bad=1
  fi
  if ! calls "$trace" | grep -qE '^Call KERNEL\.49: GETMODULEFILENAME\([0-9a-f]{4},[0-9a-f]{4}:[0-9a-f]{4},0060\)'; then
    echo "  no GetModuleFileName(instance, buffer, 96)"
    bad=1
  fi
  got=$(calls "$trace" | grep -cE '^Call USER\.104: MESSAGEBEEP\(0000\)' || true)
  if [ "$got" != "$beeps" ]; then
    echo "  $got MessageBeep(0) calls, expected $beeps"
    bad=1
  fi
  got=$(calls "$trace" | grep -cE '^Call USER\.104: ' || true)
  if [ "$got" != "$beeps" ]; then
    echo "  $got MessageBeep calls in all"
    bad=1
  fi
  if [ "$(cat "$dir.status")" != 0 ]; then
    echo "  Wine ended with status $(cat "$dir.status")"
    bad=1
  fi
  return $bad
}

# 1: no wzqlib11.exe anywhere: the path reaches WinExec, which fails; six beeps.
mkdir "$work/alone"
cp "$program" "$work/alone/PROG.EXE"
run "$work/alone"
check "$work/alone" "$(winpath "$work/alone/PROG.EXE")" 6 && echo "ok   case 1: no run-time: WinExec got the path, six beeps" || fail "case 1: no run-time"
# 2: a wzqlib11.exe in the current folder (any Windows program that ends at
# once stands in for it): WinExec starts it, no beeps.
mkdir "$work/found"
cp "$program" "$work/found/PROG.EXE"
cp "$WINEPREFIX/drive_c/windows/system32/hostname.exe" "$work/found/wzqlib11.exe"
run "$work/found"
check "$work/found" "$(winpath "$work/found/PROG.EXE")" 0 && echo "ok   case 2: run-time started, no beeps" || fail "case 2: run-time started"
result=$(calls "$work/found.trace" | sed -nE 's/^Ret  KERNEL\.166: WINEXEC\(\) retval=([0-9a-f]+) .*/\1/p')
if [ -z "$result" ] || [ $((16#$result)) -le 32 ]; then
  fail "case 2: WinExec returned '${result:-nothing}', not more than 32"
fi
# 3: a module path of 95 characters still reaches WinExec whole.
deep=$work/long
n=$((95 - 2 - ${#deep} - 9))   # "Z:", the folders to add, "/PROG.EXE"
while [ $n -gt 9 ]; do          # 8.3 names only, or Wine would shorten them
  if [ $((n - 9)) -eq 1 ]; then part=ddddddd; else part=dddddddd; fi
  deep=$deep/$part
  n=$((n - ${#part} - 1))
done
deep=$deep/$(printf '%*s' $((n - 1)) '' | tr ' ' e)
mkdir -p "$deep"
cp "$program" "$deep/PROG.EXE"
path=$(winpath "$deep/PROG.EXE")
[ ${#path} -eq 95 ] || fail "case 3: the test path is ${#path} characters, not 95: $path"
run "$deep"
check "$deep" "$path" 6 && echo "ok   case 3: a 95-character path reaches WinExec whole" || fail "case 3: 95-character path"
# 4: a copy whose new-executable header is damaged is no Windows program
# (Wine takes it for a DOS program): the same check must fail.
mkdir "$work/broken"
cp "$program" "$work/broken/PROG.EXE"
ne=$(od -An -tu4 -j60 -N4 "$program" | tr -d ' ')
printf 'XX' | dd of="$work/broken/PROG.EXE" bs=1 seek="$ne" conv=notrunc status=none
run "$work/broken"
if check "$work/broken" "$(winpath "$work/broken/PROG.EXE")" 6 >/dev/null; then
  fail "case 4: the check passed for a file without a new-executable header"
else
  echo "ok   case 4: with a damaged new-executable header the check fails"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed; the 16-bit calls of case 1:"
  calls "$work/alone.trace" | head -40
  exit 1
fi
