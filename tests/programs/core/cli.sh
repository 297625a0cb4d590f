#!/usr/bin/env bash
# The command line of zqlib11: what a headless run writes to standard output
# and standard error, option forms, and the usage errors.
set -u
zqlib=$1 zqasm=$2 src=$3 work=$4
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 2
# A program that prints two lines and then waits for a line typed.
cat >prog.zqs <<'ZQS'
        PRINTLN "first line"
        PRINTLN "second line"
        INPUTLN s0
        PRINTLN "got " + s0
        END
ZQS
"$zqasm" prog.zqs -o prog.exe || exit 1
"$zqasm" "$src/rterror.zqs" -o rterror.exe || exit 1
mkdir folder
fail=0
# check NAME STATUS STDOUT STDERR-PART -- ARGS...: STDOUT exactly (printf
# escapes), STDERR-PART a fixed string the error output must hold ("" any).
check() {
  local name=$1 want_status=$2 want_out=$3 want_err=$4
  shift 5
  "$zqlib" "$@" </dev/null >out.txt 2>err.txt
  local status=$?
  local problem=
  [ "$status" = "$want_status" ] || problem="status $status, expected $want_status"
  cmp -s out.txt <(printf "$want_out") || problem="$problem; stdout differs"
  [ -z "$want_err" ] || grep -qF -- "$want_err" err.txt || problem="$problem; stderr lacks '$want_err'"
  if [ -n "$problem" ]; then
    echo "FAIL $name: $problem"
    echo "--- stdout:"; cat out.txt; echo "--- stderr:"; cat err.txt
    fail=1
  fi
}
screen='first line\nsecond line\nx\ngot x\n'
check "headless prints the final screen" 0 "$screen" "" -- --display=none --keys=x{Enter} prog.exe
[ -s err.txt ] && { echo "FAIL: a normal end wrote to stderr: $(cat err.txt)"; fail=1; }
check "--opt value form" 0 "$screen" "" -- --display none --keys x{Enter} prog.exe
check "-- ends the options" 0 "$screen" "" -- --display=none --keys=x{Enter} -- prog.exe --quiet
check "--quiet" 0 "" "" -- --display=none --quiet --keys=x{Enter} prog.exe
check "--screen-dump goes to the file only" 0 "" "" -- --display=none --screen-dump=dump.txt --keys=x{Enter} prog.exe
cmp -s dump.txt <(printf "$screen"; printf '\n%.0s' $(seq 21)) || { echo "FAIL: the dump file"; fail=1; }
check "used-up keys are reported" 130 'first line\nsecond line\n' "no more keys: ended as Ctrl-Break" -- --display=none prog.exe
# DOS standard output first, then the screen (which shows it too).
check "a run-time error" 237 ' runtime error 1005 at 17 \n\n Waiting for input... before\n runtime error 1005 at 17\n\n Waiting for input...\n' "" -- --display=none rterror.exe
check "empty display" 2 "" "--display wants one of: none" -- --display= prog.exe
check "unknown display" 2 "" "(not 'screen')" -- --display=screen prog.exe
check "missing value" 2 "" "option '--keys' needs a value" -- --display=none --keys
check "unknown option" 2 "" "unknown option '--colour'" -- --colour prog.exe
check "a folder" 235 'Error #235\nError #235\n' "'folder' is a folder, not a program file" -- --display=none folder
check "a missing file" 235 'Error #235\nError #235\n' "cannot open program file 'nothing.exe'" -- --display=none nothing.exe
exit $fail
