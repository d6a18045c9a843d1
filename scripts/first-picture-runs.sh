#!/usr/bin/env bash
# first-picture-runs.sh BUILD [OPTIONS]: runs the first-picture benchmark of the 32-bit and the
# 64-bit build (BUILD/win, BUILD/win64) in the prefix of the GDI renderer and in the default one
# (VMR-7), each stream count of TELVORO_FIRST_PICTURE_COUNTS (default "1 4 8") in a process of
# its own: the library keeps the chains it has rendered for the rest of a process, so run 0 is a
# process's first playback and the later runs show a playback that follows another. Run by
# run-benchmark.sh --first-picture inside with-wine.sh.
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
    for count in ${TELVORO_FIRST_PICTURE_COUNTS:-1 4 8}; do
      WINEPREFIX="$build/wine/$prefix" wine "$build/$dir/bin/telvoro-first-picture-benchmark.exe" \
        "${screen[@]}" "$@" --streams "$count" || status=1
    done
  done
done
exit $status
