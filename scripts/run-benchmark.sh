#!/usr/bin/env bash
# run-benchmark.sh [--renderer default] [--short | --server-requests] [BENCHMARK OPTIONS]:
# builds the latency benchmark in the Windows build and runs it under Wine, in the tests' prefix
# where Render picks the GDI video renderer, under Xvfb when there is no display. --short plays 1
# and 2 streams for 3 seconds each; other options go to the benchmark (--streams 1,2,8 --fps 25
# --seconds 20 --sweep --record DIR --media h264 --playbacks N). The CPU column "+srv" counts the
# prefix's wineserver too.
#
# --renderer default: the same in the default prefix, where Render tries the VMR-7 first (--gdi
# adds the GDI renderer made by its class id beside it).
#
# --server-requests plays twice under WINEDEBUG=+server, for 6 and for 12 seconds (or
# TELVORO_TRACE_SECONDS="SHORT LONG"), and prints the requests to Wine's server per delivered
# frame of each phase, by thread role and by request name: the difference of the two runs, so
# that start-up drops out. The traces stay in build/trace/. Its CPU and latency figures are
# those of a traced run, which is much slower; take them from a run without it.
#
# run-benchmark.sh --first-picture [OPTIONS]: the time to the first picture instead, in the
# 32-bit and the 64-bit build, each in both prefixes (scripts/first-picture-runs.sh); options go
# to that benchmark (--runs 3, --play S, --at-once); TELVORO_FIRST_PICTURE_COUNTS="1 4 8" the counts.
#
# run-benchmark.sh --connect-times [--runs N] [PROBE OPTIONS]: the renderer pace probe's connection
# steps of a process's first playback (creating the VMR-7 and the GDI renderer, QueryAccept,
# ConnectDirect, Render, Run to the first Receive), in the 32-bit and the 64-bit build, each in
# both prefixes, RGB24 and RGB32, N fresh processes each (scripts/connect-times-runs.sh).
#
# run-benchmark.sh --h264 [--sizes 640x480,1280x720,1920x1080] [--streams 1,4,8]
# [--builds win,win64] [--warmup S] [--seconds S] [--unbudgeted]: camera-size H.264 clips (ffmpeg, libx264) served
# by the test stream server, played by telvoro-h264-benchmark in the 32-bit and the 64-bit build
# into tiles of a host window, against GStreamer's pipeline and ffmpeg's decode alone on the same
# clips (scripts/h264-benchmark-runs.sh): the CPU per delivered picture, the pictures delivered
# and drawn, the decoder's delay, the first picture, and memory, address space and threads per
# stream.
# Fails only when the benchmark cannot be built or cannot play, never because of its figures.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TELVORO_BUILD_DIR:-$root/build}
prefix=gdi
if [ "${1:-}" = --renderer ]; then
  prefix=$2
  shift 2
fi
# Builds TARGET in the 32-bit and the 64-bit build (BUILD/win, BUILD/win64).
build_both() {
  bash "$root/scripts/install-deps.sh" || exit 1
  mkdir -p "$build"
  for arch in i686:win x86_64:win64; do
    cmake -S "$root" -B "$build/${arch#*:}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTELVORO_WINE_DIR="$build/wine" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-${arch%:*}.cmake" \
      >"$build/${arch#*:}.configure.log" 2>&1 || { cat "$build/${arch#*:}.configure.log"; exit 1; }
    cmake --build "$build/${arch#*:}" --target "$1" 2>&1 | tail -n 40
    [ "${PIPESTATUS[0]}" -eq 0 ] || exit 1
  done
}
runs_script=
if [ "${1:-}" = --first-picture ]; then
  build_both telvoro-first-picture-benchmark
  runs_script=first-picture-runs.sh
elif [ "${1:-}" = --connect-times ]; then
  build_both telvoro-renderer-pace-probe
  runs_script=connect-times-runs.sh
elif [ "${1:-}" = --h264 ]; then
  TELVORO_INSTALL_BENCHMARK=1 build_both telvoro-h264-benchmark
  cmake -S "$root" -B "$build/host-release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTELVORO_BENCHMARK=ON >"$build/host-release.configure.log" 2>&1 &&
    cmake --build "$build/host-release" --target telvoro-stream-server 2>&1 | tail -n 40
  [ "${PIPESTATUS[0]}" -eq 0 ] || exit 1
  runs_script=h264-benchmark-runs.sh
fi
if [ -n "$runs_script" ]; then
  shift
  run=(bash "$root/scripts/with-wine.sh" "$build/wine" bash "$root/scripts/$runs_script"
       "$build" "$@")
  if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}"
  else
    "${run[@]}"
  fi
  exit $?
fi

mode=plain
if [ "${1:-}" = --short ]; then
  shift
  set -- --streams 1,2 --seconds 3 "$@"
elif [ "${1:-}" = --server-requests ]; then
  shift
  mode=trace
fi

bash "$root/scripts/install-deps.sh" || exit 1
mkdir -p "$build"
cmake -S "$root" -B "$build/win" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTELVORO_WINE_DIR="$build/wine" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >"$build/win.configure.log" 2>&1 ||
  { cat "$build/win.configure.log"; exit 1; }
cmake --build "$build/win" --target telvoro-latency-benchmark 2>&1 | tail -n 40
[ "${PIPESTATUS[0]}" -eq 0 ] || exit 1

# Runs the benchmark in the chosen prefix with the id of that prefix's wineserver, whose CPU time
# it then counts; WINEDEBUG as the caller sets BENCHMARK_WINEDEBUG.
# shellcheck disable=SC2016
inner='source "$1/scripts/wine-session.sh"; export WINEPREFIX=$2 WINEDEBUG=$BENCHMARK_WINEDEBUG
       exe=$3; shift 3; exec wine "$exe" --wineserver "$(wine_server_pid "$WINEPREFIX")" "$@"'
run_benchmark() {
  local run=(bash "$root/scripts/with-wine.sh" "$build/wine"
             bash -c "$inner" inner "$root" "$build/wine/$prefix"
             "$build/win/bin/telvoro-latency-benchmark.exe" "$@")
  if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}"
  else
    "${run[@]}"
  fi
}

if [ "$mode" = plain ]; then
  BENCHMARK_WINEDEBUG=-all run_benchmark "$@"
  exit
fi

# The wineserver prints the trace on its standard error, which it has from with-wine.sh.
read -r short long <<<"${TELVORO_TRACE_SECONDS:-6 12}"
mkdir -p "$build/trace"
for seconds in "$short" "$long"; do
  echo "== traced run of $seconds s (trace: $build/trace/server-$seconds.log)"
  BENCHMARK_WINEDEBUG=+server run_benchmark "$@" --seconds "$seconds" --trace-marks \
    2>"$build/trace/server-$seconds.log" || { tail -n 20 "$build/trace/server-$seconds.log"; exit 1; }
  awk -f "$root/tests/benchmark/server-requests.awk" "$build/trace/server-$seconds.log" \
    >"$build/trace/counts-$seconds.tsv"
done
echo "== server requests per delivered frame (${long} s run less ${short} s run)"
awk -f "$root/tests/benchmark/requests-per-frame.awk" "$build/trace/counts-$short.tsv" \
  "$build/trace/counts-$long.tsv"
