#!/usr/bin/env bash
# Every #include "..." of the sources stays inside its layer:
#   platform   sees platform/ only (the emulated PC knows nothing else)
#   code       sees code/ and limits.h
#   frontends  see frontends/ and platform/ (the runner and main see all)
#   window     the window module (src/frontends/window.cpp),
#              a shared object of its own: what front ends see
#   tools      see code/, limits.h and their own headers
#   a core subsystem sees limits.h, code/, platform/, the interpreter's bottom
#   (interp/run.h, interp/errors.h), its own folder and the subsystems of a
#   lower rank; subsystems of the same rank share state by design (the
#   console, graphics and the buttons the screen, files and serial the file
#   table).
# and the host libraries of the front ends stay in theirs: <SDL...> only in
# the window module (the run-time loads it on demand; SDL anywhere else would
# link into the executable), the curses headers only in the terminal front
# end (src/frontends/terminal*.cpp).
# Usage: check.sh ROOT (the repository); prints each crossing, exits 1 on any.
set -u
root=${1:?usage: check.sh ROOT}
declare -A rank=([storage]=1 [expr]=2 [ui]=4 [console]=4 [graphics]=4 [files]=5 [serial]=5 [loader]=6 [interp]=7)
bad=0
cross() { echo "$1: includes $2: $3"; bad=1; }

allowed() {  # allowed LAYER INCLUDE -> 0 if fine, else prints the reason
  local layer=$1 inc=$2 dir=${2%%/*}
  case $layer in
    platform) [ "$dir" = platform ] || { echo "the platform sees only platform/"; return 1; } ;;
    code) [ "$dir" = code ] || [ "$inc" = limits.h ] || { echo "code sees only code/ and limits.h"; return 1; } ;;
    frontends | window)
      [ "$inc" = frontends/runner.h ] && { echo "front ends do not see the runner"; return 1; }
      [ "$dir" = frontends ] || [ "$dir" = platform ] || { echo "front ends see only frontends/ and platform/"; return 1; } ;;
    runner) ;;
    tools) [ "$dir" = code ] || [ "$inc" = limits.h ] || [ "$inc" = "${inc##*/}" ] ||
             { echo "tools see only code/, limits.h and their own headers"; return 1; } ;;
    *)  # a core subsystem
      case $inc in
        limits.h | code/* | platform/* | interp/run.h | interp/errors.h) return 0 ;;
      esac
      [ "$dir" = "$layer" ] && return 0
      local r=${rank[$dir]:-}
      [ -n "$r" ] || { echo "a subsystem sees no $dir/"; return 1; }
      [ "$r" -le "${rank[$layer]}" ] || { echo "$dir/ is above $layer/"; return 1; } ;;
  esac
  return 0
}

host_allowed() {  # host_allowed LAYER FILE INCLUDE -> 0 if fine, else prints the reason
  case $3 in
    SDL*) [ "$1" = window ] || { echo "only the window module sees SDL"; return 1; } ;;
    curses.h | ncurses* | ncursesw/* | term.h)
      case $2 in src/frontends/terminal*) ;; *) echo "only the terminal front end sees curses"; return 1 ;; esac ;;
  esac
  return 0
}

while IFS= read -r file; do
  rel=${file#"$root"/}
  case $rel in
    src/platform/*) layer=platform ;;
    src/code/*) layer=code ;;
    src/frontends/runner.* | src/frontends/main.cpp) layer=runner ;;
    src/frontends/window.cpp) layer=window ;;
    src/frontends/*) layer=frontends ;;
    src/limits.h) layer=code ;;
    tools/*) layer=tools ;;
    src/*/*) layer=${rel#src/}; layer=${layer%%/*}
             [ -n "${rank[$layer]:-}" ] || { echo "$rel: a folder of src/ that is no layer"; bad=1; continue; } ;;
    *) continue ;;
  esac
  while IFS= read -r inc; do
    why=$(allowed "$layer" "$inc") || cross "$rel" "\"$inc\"" "$why"
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  while IFS= read -r inc; do
    why=$(host_allowed "$layer" "$rel" "$inc") || cross "$rel" "<$inc>" "$why"
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "$file")
done < <(find "$root/src" "$root/tools" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
[ $bad -eq 0 ] && echo "layers: every include stays inside its layer"
exit $bad
