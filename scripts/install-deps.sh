#!/usr/bin/env bash
# Installs what the builds, the tests and the demo need on a Debian machine (run as root).
# Prints one line per step; apt's own output goes to build/install-deps.log (under
# TELVORO_BUILD_DIR when set) and is shown in full only when a step fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TELVORO_BUILD_DIR:-$root/build}
log=$build/install-deps.log
# wine64 beside wine32 makes every new prefix a 64-bit one that runs 32-bit programs too; tini
# reaps the programs that Wine detaches from their parents (scripts/with-wine.sh). ffmpeg makes
# the compressed and H.264 clips of the tests and the demo; the library never uses it. Wine's
# H.264 decoder runs on GStreamer: its plugins for both architectures.
packages=(cmake ninja-build g++ clang libclang-rt-14-dev clang-format googletest
          libbenchmark-dev g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
          wine wine32:i386 wine64 xvfb xauth x11-apps imagemagick tini mono-mcs mono-runtime
          tshark lld llvm ffmpeg
          gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
          gstreamer1.0-libav gstreamer1.0-plugins-base:i386 gstreamer1.0-plugins-good:i386
          gstreamer1.0-plugins-bad:i386 gstreamer1.0-libav:i386)
# The H.264 benchmark's yardstick (scripts/run-benchmark.sh --h264) runs GStreamer's own
# pipeline with gst-launch-1.0; nothing else needs it.
[ -n "${TELVORO_INSTALL_BENCHMARK:-}" ] && packages+=(gstreamer1.0-tools gstreamer1.0-x)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

mkdir -p "$build"
: >"$log"
step() {
  local what=$1
  shift
  echo "== $what"
  if ! "$@" >>"$log" 2>&1; then
    cat "$log"
    echo "failed: $what (the output above is also in $log)" >&2
    exit 1
  fi
}

export DEBIAN_FRONTEND=noninteractive
# tshark's package asks whether users other than root may capture; the tests need no capture.
echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  step "adding the i386 architecture" dpkg --add-architecture i386
fi
step "updating the package lists" apt-get update
step "installing ${missing[*]} (log: $log)" apt-get install -y "${missing[@]}"
