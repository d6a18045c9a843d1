#!/usr/bin/env bash
# check-packages.sh BUILD_DIR TOOLCHAIN_FILE: builds two integrators' programs against the
# release folder of one Windows build (installed afresh under BUILD_DIR/package-check/dist) and
# plays a stream with each under Wine (WINEPREFIX set, a display there): the CMake consumer
# (find_package(Telvoro CONFIG), Telvoro::Telvoro) with the build's MinGW toolchain, and the
# same program built by clang for the MSVC ABI and linked by lld-link against Telvoro.lib, with
# no Windows SDK and no runtime library. Both must deliver frames and see the same layout of
# TelvoroStreamStats and TelvoroPlaybackState.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "$1")
toolchain=$2
work=$build/package-check
dist=$work/dist

if grep -q 'CMAKE_SYSTEM_PROCESSOR x86_64' "$toolchain"; then
  triple=x86_64-pc-windows-msvc machine=i386:x86-64 lld_machine=x64
else
  triple=i686-pc-windows-msvc machine=i386 lld_machine=x86
fi

rm -rf "$work"
mkdir -p "$work/msvc"
cmake --install "$build" --prefix "$dist" >"$work/install.log"

echo "== the CMake consumer ($toolchain)"
cmake -S "$here/consumer" -B "$work/cmake" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_PREFIX_PATH="$dist" >"$work/cmake-configure.log" ||
  { cat "$work/cmake-configure.log"; exit 1; }
cmake --build "$work/cmake" >"$work/cmake-build.log" || { cat "$work/cmake-build.log"; exit 1; }

echo "== the MSVC-ABI consumer (clang --target=$triple, lld-link, Telvoro.lib)"
for dll in kernel32 user32; do
  def=$work/msvc/$dll.def
  if [ "$machine" = i386 ]; then cp "$here/msvc/$dll.def" "$def"; else sed 's/@[0-9]*$//' "$here/msvc/$dll.def" >"$def"; fi
  llvm-dlltool -m "$machine" -k -d "$def" -l "$work/msvc/$dll.lib"
done
clang --target="$triple" -O1 -ffreestanding -fno-stack-protector -Wall -Wextra -Werror \
  -DTELVORO_CONSUMER_NO_CRT -I "$here/msvc" -I "$dist" -c "$here/PackageConsumer.c" \
  -o "$work/msvc/PackageConsumer.obj"
lld-link /nologo /machine:"$lld_machine" /subsystem:console /entry:mainCRTStartup /nodefaultlib \
  "$work/msvc/PackageConsumer.obj" "$dist/Telvoro.lib" "$work/msvc/kernel32.lib" \
  "$work/msvc/user32.lib" /out:"$work/msvc/telvoro-msvc-consumer.exe"
cp "$dist/Telvoro.dll" "$work/msvc/"

echo "== playing a stream with each"
wine "$build/bin/telvoro-stream-server.exe" --port 0 --streams 1 --seconds 120 \
  >"$work/server.out" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
port=
for _ in $(seq 1 300); do
  port=$(sed -nE 's/^listening on 127\.0\.0\.1:([0-9]+).*/\1/p' "$work/server.out" | tr -d '\r')
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the stream server did not start:"; cat "$work/server.out"; exit 1; }

status=0
layouts=()
for program in "$work/cmake/telvoro-consumer.exe" "$work/msvc/telvoro-msvc-consumer.exe"; do
  if line=$(wine "$program" "$port" 2>"$work/consumer.err" | tr -d '\r' | grep -E '^stream [0-9-]+: |failed'); then
    echo "$(basename "$program"): $line"
  else
    echo "$(basename "$program") failed: $line"
    cat "$work/consumer.err"
    status=1
  fi
  layouts+=("${line#*; }")
done
if [ "${layouts[0]}" != "${layouts[1]}" ]; then
  echo "the two compilers see the records differently"
  status=1
fi
exit $status
