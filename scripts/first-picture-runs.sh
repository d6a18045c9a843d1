#!/usr/bin/env bash
# first-picture-runs.sh BUILD [OPTIONS]: runs the first-picture benchmark of the 32-bit and the
# 64-bit build (BUILD/win, BUILD/win64) in the prefix of the GDI renderer and in the default one
# (VMR-7). Run by run-benchmark.sh --first-picture inside with-wine.sh.
set -uo pipefail
build=$1
shift
status=0
for dir in win win64; do
  for prefix in gdi default; do
    # The default renderer's child window never reaches the screen under Xvfb.
    screen=()
    [ "$prefix" = default ] && screen=(--no-screen)
    echo "== $dir, prefix $prefix"
    WINEPREFIX="$build/wine/$prefix" wine "$build/$dir/bin/telvoro-first-picture-benchmark.exe" \
      "${screen[@]}" "$@" || status=1
  done
done
exit $status
