#!/usr/bin/env bash
# run-benchmark.sh [--short] [BENCHMARK OPTIONS]: builds the latency benchmark in the Windows
# build and runs it under Wine, in the tests' prefix where Render picks the GDI video renderer,
# under Xvfb when there is no display. --short plays 1 and 2 streams for 3 seconds each; other
# options go to the benchmark (--streams 1,2,8 --fps 25 --seconds 20 --sweep --record DIR
# --media h264 --playbacks 16).
# Fails only when the benchmark cannot be built or cannot play, never because of its figures.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TELVORO_BUILD_DIR:-$root/build}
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
     env WINEPREFIX="$build/wine/gdi" wine "$build/win/bin/telvoro-latency-benchmark.exe" "$@")
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}"
else
  "${run[@]}"
fi
