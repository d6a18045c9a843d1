#!/usr/bin/env bash
# connect-times-runs.sh BUILD [--runs N] [PROBE OPTIONS]: runs the renderer pace probe's
# --connect-times of the 32-bit and the 64-bit build (BUILD/win, BUILD/win64) in the default
# prefix (VMR-7) and in the GDI renderer's, for RGB24 and RGB32, N times each (default 3), every
# run a process of its own: what differs is a process's first connection. Options go to the probe
# (--try vmr7,gdi, --render-first, --seconds 2). Run by run-benchmark.sh --connect-times inside
# with-wine.sh.
set -uo pipefail
build=$1
shift
runs=3
if [ "${1:-}" = --runs ]; then
  runs=$2
  shift 2
fi
status=0
for dir in win win64; do
  for prefix in default gdi; do
    for bits in 24 32; do
      for ((run = 1; run <= runs; run++)); do
        echo "== $dir, prefix $prefix, RGB$bits, run $run"
        WINEPREFIX="$build/wine/$prefix" wine "$build/$dir/bin/telvoro-renderer-pace-probe.exe" \
          --connect-times --seconds 2 --bits "$bits" "$@" || status=1
      done
    done
  done
done
exit $status
