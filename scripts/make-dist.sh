#!/usr/bin/env bash
# make-dist.sh [BUILD_DIR]: the release layout. Installs Telvoro.dll of the two Windows builds
# (BUILD_DIR/win and BUILD_DIR/win64, configured as scripts/run-tests.sh does) into
# BUILD_DIR/dist/x86 and BUILD_DIR/dist/x64, each DLL without its debug sections and with its
# MinGW import library, the MSVC import library Telvoro.lib, the header, the export list and the
# CMake package. Then checks each DLL's image with objdump: its machine, the thirty-five exports
# at ordinals 2 to 36, imports from system DLLs only, no debug section; and that both
# import libraries give the thirty-five functions. Prints one line per architecture; exits non-zero
# when anything differs.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${TELVORO_BUILD_DIR:-$root/build}}
dist=$build/dist

expected_exports="2 Telvoro_Init
3 Telvoro_InitStream
4 Telvoro_Start
5 Telvoro_Stop
6 Telvoro_Uninit
7 Telvoro_SetSize
8 Telvoro_GetLastError
9 Telvoro_GetStreamStats
10 Telvoro_SetNotifyWindow
11 Telvoro_SaveSnapshot
12 Telvoro_StartRecording
13 Telvoro_StopRecording
14 Telvoro_OpenPlayback
15 Telvoro_StartPlayback
16 Telvoro_ResizePlayback
17 Telvoro_StopPlayback
18 Telvoro_ClosePlayback
19 Telvoro_GetPlaybackStreamStats
20 Telvoro_SavePlaybackSnapshot
21 Telvoro_SetPlaybackNotifyWindow
22 Telvoro_StartPlaybackRecording
23 Telvoro_StopPlaybackRecording
24 Telvoro_SetPlaybackReconnect
25 Telvoro_SetPlaybackStreamMute
26 Telvoro_SetPlaybackStreamVolume
27 Telvoro_GetPlaybackStreamSound
28 Telvoro_SetPlaybackFrameCallback
29 Telvoro_GetPlaybackSnapshotSize
30 Telvoro_CopyPlaybackSnapshot
31 Telvoro_SaveSnapshotW
32 Telvoro_StartRecordingW
33 Telvoro_SavePlaybackSnapshotW
34 Telvoro_StartPlaybackRecordingW
35 Telvoro_GetPlaybackState
36 Telvoro_SetPlaybackKeepAspect"
# Lower case; a DLL that is not one of Windows' own (the compiler's runtime) fails the check.
system_dlls=" kernel32.dll user32.dll gdi32.dll ole32.dll oleaut32.dll ws2_32.dll msvcrt.dll "

problems=()
problem() { problems+=("$1: $2"); }

# The exports as "ORDINAL NAME" lines: objdump numbers the name table from the ordinal base.
exports_of() {
  awk '/^Ordinal Base/ && base == "" { base = $NF }
       /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
       names && /^$/ { names = 0 }
       names { gsub(/[][]/, " "); print base + $1, $2 }' "$1" | sort -n
}

check_dll() {
  local arch=$1 format=$2 tools=$3 folder=$dist/$1 before=${#problems[@]}
  local file
  for file in Telvoro.dll libTelvoro.dll.a Telvoro.lib Telvoro.h Telvoro.def TelvoroConfig.cmake \
    TelvoroConfigVersion.cmake; do
    [ -f "$folder/$file" ] || problem "$arch" "no $file"
  done
  [ -f "$folder/Telvoro.dll" ] || return
  cmp -s "$folder/Telvoro.h" "$root/api/Telvoro.h" || problem "$arch" "Telvoro.h differs"

  local image
  image=$(mktemp)
  "$tools-objdump" -p "$folder/Telvoro.dll" >"$image"
  grep -q "file format $format\$" "$image" || problem "$arch" "not a $format image"
  [ "$(exports_of "$image")" = "$expected_exports" ] ||
    problem "$arch" "exports differ: $(exports_of "$image" | tr '\n' ' ')"
  local dlls dll
  dlls=$(awk '/DLL Name:/ { print $3 }' "$image")
  for dll in $dlls; do
    [[ $system_dlls == *" ${dll,,} "* ]] || problem "$arch" "imports $dll"
  done
  rm -f "$image"
  "$tools-objdump" -h "$folder/Telvoro.dll" | grep -q '\.debug' &&
    problem "$arch" "debug sections left"
  local symbols
  symbols=$("$tools-nm" "$folder/libTelvoro.dll.a" 2>/dev/null | awk '$2 == "T" { print $3 }' |
    sed 's/^_//' | sort | tr '\n' ' ')
  [ "$symbols" = "$(cut -d' ' -f2 <<<"$expected_exports" | sort | tr '\n' ' ')" ] ||
    problem "$arch" "import library has: $symbols"
  # Telvoro.lib: the __imp_ symbol of each function, with the C decoration of x86 cdecl.
  symbols=$(llvm-nm "$folder/Telvoro.lib" 2>/dev/null | awk '$3 ~ /^__imp_/ { print $3 }' |
    sed 's/^__imp__*//' | sort | tr '\n' ' ')
  [ "$symbols" = "$(cut -d' ' -f2 <<<"$expected_exports" | sort | tr '\n' ' ')" ] ||
    problem "$arch" "Telvoro.lib has: $symbols"
  [ ${#problems[@]} -eq "$before" ] &&
    echo "$arch: $folder/Telvoro.dll ($format): thirty-five exports at ordinals 2 to 36;" \
      "imports $(echo $dlls); Telvoro.lib and the CMake package beside it"
}

make_layout() {
  local arch=$1 dir=$2
  if [ ! -f "$build/$dir/CMakeCache.txt" ]; then
    problem "$arch" "$build/$dir is not configured"
    return 1
  fi
  rm -rf "${dist:?}/$arch"
  local log=$build/$dir.dist.log
  { cmake --build "$build/$dir" --target Telvoro &&
      cmake --install "$build/$dir" --prefix "$dist/$arch" --strip; } >"$log" 2>&1 ||
    { cat "$log"; problem "$arch" "install failed"; return 1; }
}

make_layout x86 win && check_dll x86 pei-i386 i686-w64-mingw32
make_layout x64 win64 && check_dll x64 pei-x86-64 x86_64-w64-mingw32

if [ ${#problems[@]} -gt 0 ]; then
  printf 'release layout: %s\n' "${problems[@]}" >&2
  exit 1
fi
