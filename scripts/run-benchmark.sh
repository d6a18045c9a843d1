#!/usr/bin/env bash
# run-benchmark.sh [--short] [BENCHMARK OPTIONS]: builds the latency benchmark in the Windows
# build and runs it under Wine, in the tests' prefix where Render picks the GDI video renderer,
# under Xvfb when there is no display. --short plays 1 and 2 streams for 3 seconds each; other
# options go to the benchmark (--streams 1,2,8 --fps 25 --seconds 20 --sweep --record DIR
# --media h264).
# run-benchmark.sh --renderer default [BENCHMARK OPTIONS]: the same in the default prefix, where
# Render tries the VMR-7 first (--gdi adds the GDI renderer made by its class id beside it).
# run-benchmark.sh --first-picture [OPTIONS]: the time to the first picture instead, in the
# 32-bit and the 64-bit build, each in both prefixes (scripts/first-picture-runs.sh); options go
# to that benchmark (--runs 3, --play S); TELVORO_FIRST_PICTURE_COUNTS="1 4 8" the counts.
# Fails only when the benchmark cannot be built or cannot play, never because of its figures.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TELVORO_BUILD_DIR:-$root/build}
prefix=gdi
if [ "${1:-}" = --renderer ]; then
  prefix=$2
  shift 2
fi
if [ "${1:-}" = --first-picture ]; then
  shift
  bash "$root/scripts/install-deps.sh" || exit 1
  mkdir -p "$build"
  for arch in i686:win x86_64:win64; do
    cmake -S "$root" -B "$build/${arch#*:}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTELVORO_WINE_DIR="$build/wine" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-${arch%:*}.cmake" \
      >"$build/${arch#*:}.configure.log" 2>&1 || { cat "$build/${arch#*:}.configure.log"; exit 1; }
    cmake --build "$build/${arch#*:}" --target telvoro-first-picture-benchmark 2>&1 | tail -n 40
    [ "${PIPESTATUS[0]}" -eq 0 ] || exit 1
  done
  run=(bash "$root/scripts/with-wine.sh" "$build/wine" bash "$root/scripts/first-picture-runs.sh"
       "$build" "$@")
  if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}"
  else
    "${run[@]}"
  fi
  exit $?
fi

if [ "${1:-}" = --short ]; then
  shift
  set -- --streams 1,2 --seconds 3 "$@"
fi

bash "$root/scripts/install-deps.sh" || exit 1
mkdir -p "$build"
cmake -S "$root" -B "$build/win" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTELVORO_WINE_DIR="$build/wine" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >"$build/win.configure.log" 2>&1 ||
  { cat "$build/win.configure.log"; exit 1; }
cmake --build "$build/win" --target telvoro-latency-benchmark 2>&1 | tail -n 40
[ "${PIPESTATUS[0]}" -eq 0 ] || exit 1

run=(bash "$root/scripts/with-wine.sh" "$build/wine"
     env WINEPREFIX="$build/wine/$prefix" wine "$build/win/bin/telvoro-latency-benchmark.exe" "$@")
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}"
else
  "${run[@]}"
fi
