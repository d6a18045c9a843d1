#!/usr/bin/env bash
# Installs what the builds, the tests and the demo need on a Debian machine (run as root).
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev clang-format googletest
          libbenchmark-dev g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
          wine wine32:i386 xvfb xauth x11-apps imagemagick)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
