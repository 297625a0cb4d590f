#!/usr/bin/env bash
# The window front end is a module the run-time opens only when a window is
# wanted: the executable does not link SDL, the module does; the build
# tree's run-time finds the module beside it. A run-time whose module is
# missing or unusable (not a shared object, no factory, another build's)
# refuses --display=window with the reason and status 2, and without
# --display goes on headless, as it does without a desktop.
#
#   module.sh ZQLIB11 MODULE NOFACTORY OTHERBUILD PROGRAM   exit 0 pass, 1 fail, 77 skipped
set -u
zqlib=$(realpath "$1") module=$(realpath "$2") nofactory=$(realpath "$3") otherbuild=$(realpath "$4")
program=$(realpath "$5")
"$zqlib" --help | grep -q -- '--display=window' || { echo "built without the window front end: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
needed "$zqlib" | grep -q '^libSDL2' && bad "zqlib11 links SDL: $(needed "$zqlib" | tr '\n' ' ')"
needed "$module" | grep -q '^libSDL2' || bad "the module does not link SDL"
# Its one export is the factory.
exports=$(nm -D --defined-only "$module" | awk '{ print $3 }' | sort | tr '\n' ' ')
[ "$exports" = "zq_window_module " ] || bad "the module exports: $exports"

# A display that is not there: the probe loads the module and SDL says no.
export DISPLAY=:9999
unset WAYLAND_DISPLAY
here=$("$zqlib" --help 2>&1 >/dev/null)
case $here in
  *"window module"*) bad "the build tree's run-time does not find its module: $here" ;;
  "Here: --display=none (no window: no window opens on the display ("*) ;;
  *) bad "a display that is not there: $here" ;;
esac

# A copy of the run-time with what stands in for its module beside it.
#   case: file to put beside it ('' for none) | the reason given
cases=(
  "|the window module zqlib11-window.so is not installed (looked in "
  "$program|the window module cannot be loaded: "
  "$nofactory|has no entry point zq_window_module"
  "$otherbuild|is from another build (version 0.0.0-other"
)
for c in "${cases[@]}"; do
  stand=${c%%|*} reason=${c#*|}
  dir=$work/run; rm -rf "$dir"; mkdir -p "$dir/bin"
  cp "$zqlib" "$dir/bin/zqlib11"
  [ -n "$stand" ] && cp "$stand" "$dir/bin/zqlib11-window.so"
  (cd "$dir" && bin/zqlib11 --display=window "$program" </dev/null >out.txt 2>err.txt)
  status=$?
  [ $status = 2 ] || bad "${stand:-no module}: --display=window ended with status $status"
  grep -qF "zqlib11: cannot open a window: " "$dir/err.txt" && grep -qF -- "$reason" "$dir/err.txt" ||
    bad "${stand:-no module}: --display=window says: $(cat "$dir/err.txt")"
  here=$(cd "$dir" && bin/zqlib11 --help 2>&1 >/dev/null)
  case $here in
    "Here: --display=none (no window: no window opens on the display ("*"$reason"*) ;;
    *) bad "${stand:-no module}: --help says: $here" ;;
  esac
  (cd "$dir" && bin/zqlib11 --screen-dump=screen.txt "$program" </dev/null >out.txt 2>err.txt)
  status=$?
  [ $status = 0 ] && [ -s "$dir/screen.txt" ] || bad "${stand:-no module}: the run without --display (status $status): $(cat "$dir/err.txt")"
done
exit $fail
