#!/usr/bin/env bash
# The layer check must be able to fail: copies of the sources with one
# include that crosses a layer each are refused.
set -u
here=$(cd "$(dirname "$0")" && pwd); root=$(cd "$here/../.." && pwd)
scratch=$(mktemp -d); trap 'rm -rf "$scratch"' EXIT
status=0
for crossing in 'src/platform/pc.cpp:interp/run.h' 'src/storage/storage.cpp:console/console.h' \
                'src/frontends/headless.cpp:interp/interp.h' 'src/expr/expr.cpp:interp/interp.h' \
                'src/frontends/runner.cpp:<SDL.h>' 'src/frontends/windowload.cpp:<SDL.h>' \
                'src/frontends/headless.cpp:<ncursesw/curses.h>' 'src/platform/pc.cpp:<SDL_keyboard.h>'; do
  file=${crossing%%:*} inc=${crossing#*:}
  case $inc in "<"*) shown=$inc ;; *) shown=\"$inc\" ;; esac
  rm -rf "$scratch/tree" && mkdir -p "$scratch/tree" && cp -r "$root/src" "$root/tools" "$scratch/tree/"
  printf '#include %s\n' "$shown" >>"$scratch/tree/$file"
  if "$here/check.sh" "$scratch/tree" >"$scratch/out"; then
    echo "not refused: $file including $inc"; status=1
  else
    grep -qF "$file: includes $shown" "$scratch/out" || { echo "refused, but not for $file:"; cat "$scratch/out"; status=1; }
  fi
done
[ $status -eq 0 ] && echo "layer check: every deliberate crossing refused"
exit $status
