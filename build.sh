#!/usr/bin/env bash
# ./build.sh         install what is missing, build everything, run a bundled example
#                    (the interactive menu in a window on a desktop, else in a terminal,
#                    else the table, headless)
# ./build.sh test    install what is missing, build and run every test: the normal build,
#                    an address/undefined-behaviour sanitizer build, and a short fuzz run
#                    (every target for a minute, all at once)
# ./build.sh fuzz [SECONDS]
#                    build the fuzz targets and run them all at once for SECONDS
#                    (default 3600); findings in build-fuzz/findings, exit 1 if any
#                    (tests/fuzz/README.md)
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 2)

need=(cmake make g++ pkg-config libgtest-dev libncurses-dev nasm help2man libpng-dev console-setup-linux libsdl2-dev)
# The tests also run the launcher stub under DOSBox and Wine (16-bit Windows
# programs need Wine's 32-bit part, from the i386 architecture).
[ "${1:-}" = test ] && need+=(clang libclang-rt-14-dev tmux dosbox wine wine32:i386 xvfb xdotool)
[ "${1:-}" = fuzz ] && need+=(clang libclang-rt-14-dev)
missing=()
for p in "${need[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=; [ "$(id -u)" -ne 0 ] && sudo=sudo
  case " ${missing[*]}" in *:i386*)
    dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386 ;;
  esac
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

build() {  # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

case "${1:-}" in
  "")
    build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    echo
    if [ "$(./build/zqlib11 --help 2>&1 >/dev/null)" = 'Here: --display=window.' ]; then
      # On a desktop: the interactive example in a window.
      ./build/zqlib11 build/examples/menu.exe
    elif [ -t 0 ] && [ -t 1 ]; then
      # In a terminal: the interactive example, shown in the terminal.
      ./build/zqlib11 build/examples/menu.exe
    else
      # Elsewhere: the table example, headless, which prints its screen.
      ./build/zqlib11 --display=none build/examples/table.exe
    fi
    ;;
  test)
    build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    (cd build && ctest --output-on-failure -j "$jobs")
    build build-asan -DCMAKE_BUILD_TYPE=Debug -DZQ_SANITIZE=ON
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs")
    CC=clang CXX=clang++ build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_FUZZ=ON -DZQ_TESTS=OFF
    tests/fuzz/run.sh build-fuzz 60
    ;;
  fuzz)
    CC=clang CXX=clang++ build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_FUZZ=ON -DZQ_TESTS=OFF
    tests/fuzz/run.sh build-fuzz "${2:-3600}"
    ;;
  *)
    echo "usage: ./build.sh [test | fuzz [SECONDS]]" >&2
    exit 2
    ;;
esac
