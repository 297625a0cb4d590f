#!/usr/bin/env bash
# `cmake --install` puts the three programs, the run-time's window module
# (when it was built with the window front end) and, when the build made
# them, their manual pages under a prefix; the installed run-time finds its
# module; the run-time's page lists its errors.
set -u
build=$1 work=$2 man=$3  # man: 1 when the build has manual pages
rm -rf "$work" && mkdir -p "$work" || exit 2
cmake --install "$build" --prefix "$work" >/dev/null || { echo "cmake --install failed"; exit 1; }
fail=0
for p in zqlib11 zqasm zqdis; do
  [ -x "$work/bin/$p" ] || { echo "no bin/$p"; fail=1; }
  "$work/bin/$p" --version | grep -q "$p" || { echo "$p --version does not name it"; fail=1; }
  if [ "$man" = 1 ]; then
    page=$work/share/man/man1/$p.1
    [ -f "$page" ] || { echo "no man page $p.1"; fail=1; continue; }
    grep -q '^\.SH SYNOPSIS' "$page" || { echo "$p.1 has no synopsis"; fail=1; }
  fi
done
if "$work/bin/zqlib11" --help | grep -q -- '--display=window'; then
  modules=$(find "$work" -name zqlib11-window.so)
  case $modules in
    "$work"/lib*/zqlib11/zqlib11-window.so) ;;
    *) echo "the window module is not (only) in the library folder: ${modules:-none}"; fail=1 ;;
  esac
  # The probe of a display that is not there gets as far as SDL.
  here=$(env DISPLAY=:9999 -u WAYLAND_DISPLAY "$work/bin/zqlib11" --help 2>&1 >/dev/null)
  case $here in *"window module"*) echo "the installed run-time does not load its module: $here"; fail=1 ;; esac
fi
if [ "$man" = 1 ]; then
  # Every number of the run-time's table is on its page.
  page=$work/share/man/man1/zqlib11.1
  while read -r number kind _; do
    case $number in [0-9]*) ;; *) continue ;; esac
    grep -q "^\.B $number\$" "$page" || { echo "error $number is not on the page"; fail=1; }
  done < <("$work/bin/zqlib11" --errors)
  grep -q '^\.B 1005$' "$page" && grep -A1 '^\.B 1005$' "$page" | grep -q 'division by zero (can be trapped)' ||
    { echo "1005 is not listed as a trappable division by zero"; fail=1; }
  grep -A1 '^\.B 527$' "$page" | grep -q 'cannot be trapped' || { echo "527 is not listed as untrappable"; fail=1; }
fi
exit $fail
