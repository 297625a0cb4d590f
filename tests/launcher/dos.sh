#!/usr/bin/env bash
# The DOS part of the launcher stub, run for real under DOSBox (headless).
#
#   dos.sh PROGRAM CHILD
#
# PROGRAM is a program file written by zqasm (stub and image), CHILD the test
# stand-in for the run-time (child.asm), which records the command tail it
# gets in C:\TAIL.TXT and ends with status 42. One DOSBox session runs every
# case from a batch file; each case leaves the program's standard output, the
# errorlevel and the child's tail (if it ran) in files, checked here.
set -euo pipefail
program=$1 child=$2

if ! command -v dosbox >/dev/null; then
  echo "FAIL: dosbox is not installed (./build.sh test installs it)" >&2
  exit 1
fi

work=$(mktemp -d /tmp/zqdosXXXXXX)
trap 'rm -rf "$work"' EXIT
c=$work/c
mkdir -p "$c/SIDE" "$c/SUB" "$c/BIN" "$c/EMPTY"
cp "$program" "$c/SIDE/PROG.EXE"       # stub and child side by side
cp "$child" "$c/SIDE/ZQLIB11.EXE"
cp "$program" "$c/SUB/GAME.EXE"        # in a subfolder, any name; the child in the root
cp "$child" "$c/ZQLIB11.EXE"
cp "$program" "$c/BIN/PROG.EXE"        # child next to the program and on PATH only
cp "$child" "$c/BIN/ZQLIB11.EXE"

# The errorlevel of the last program as a number in C:\ELn.TXT: "if
# errorlevel N" means N or more, so test from 255 down.
errorlevel_to() {
  local k=$1 n
  for ((n = 255; n >= 1; n--)); do echo "if errorlevel $n goto c${k}e$n"; done
  echo "echo 0 > C:\\EL$k.TXT"
  echo "goto c${k}end"
  for ((n = 255; n >= 1; n--)); do
    echo ":c${k}e$n"
    echo "echo $n > C:\\EL$k.TXT"
    echo "goto c${k}end"
  done
  echo ":c${k}end"
  echo "if exist C:\\TAIL.TXT ren C:\\TAIL.TXT TAIL$k.TXT"
}

# case number | folder to start in | command line
cases=(
  "1|\\SIDE|PROG.EXE"
  "2|\\|SUB\\GAME.EXE"
  "3|\\EMPTY|PROG"
  "4|\\SIDE|PROG.EXE /X two words"
)
{
  echo "@echo off"
  echo "set PATH=C:\\BIN;Z:\\"
  for entry in "${cases[@]}"; do
    IFS='|' read -r k dir cmd <<<"$entry"
    echo "cd $dir"
    echo "$cmd > C:\\OUT$k.TXT"
    errorlevel_to "$k"
  done
  echo "exit"
} | sed 's/$/\r/' >"$c/RUN.BAT"

cat >"$work/dosbox.conf" <<EOF
[sdl]
output=surface
[dosbox]
memsize=16
[cpu]
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "$c"
c:
RUN.BAT
EOF

status=0
HOME=$work SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  timeout 120 dosbox -conf "$work/dosbox.conf" >"$work/dosbox.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  echo "FAIL: dosbox ended with status $status" >&2
  tail -20 "$work/dosbox.log" >&2
  exit 1
fi

failures=0
result() {  # the contents of a result file (line ends kept), or <missing>
  if [ -f "$c/$1" ]; then cat "$c/$1"; else printf '<missing>'; fi
}
exact() {  # the same, for $(...), which would drop a final line end
  local text
  text=$(result "$1" | od -An -c | tr -s ' \n' ' ')
  printf '%s' "${text% }"
}
check() {  # case what got want
  if [ "$3" == "$4" ]; then
    echo "ok   case $1: $2 is '$3'"
  else
    echo "FAIL case $1: $2 is '$3', expected '$4'"
    failures=$((failures + 1))
  fi
}
message='Runtime library ZQLIB11.EXE not found'
el() { result "EL$1.TXT" | tr -d ' \r\n'; }

# 1: side by side: the child gets the program's path; the run's status is the child's.
check 1 "the child's command tail" "$(result TAIL1.TXT)" ' C:\SIDE\PROG.EXE'
check 1 "the errorlevel" "$(el 1)" 42
check 1 "the program's output" "$(result OUT1.TXT)" ''
# 2: started from the root as SUB\GAME.EXE: the subfolder path arrives.
check 2 "the child's command tail" "$(result TAIL2.TXT)" ' C:\SUB\GAME.EXE'
check 2 "the errorlevel" "$(el 2)" 42
# 3: no run-time in the current folder (only next to the program, on PATH):
# the message, no line end, nothing else runs; status 2 (DOS: file not found).
check 3 "the program's output (bytes)" "$(exact OUT3.TXT)" "$(printf '%s' "$message" | od -An -c | tr -s ' \n' ' ' | sed 's/ $//')"
check 3 "the child's command tail" "$(result TAIL3.TXT)" '<missing>'
check 3 "the errorlevel" "$(el 3)" 2
# 4: arguments after the program's name do not reach the child.
check 4 "the child's command tail" "$(result TAIL4.TXT)" ' C:\SIDE\PROG.EXE'
check 4 "the errorlevel" "$(el 4)" 42

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; DOSBox log:" >&2
  tail -20 "$work/dosbox.log" >&2
  exit 1
fi
