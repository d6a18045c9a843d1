#!/usr/bin/env bash
# make-test-clips.sh DIR: the compressed clips of the playback tests, made with ffmpeg from
# synthetic sources. For each codec (cinepak, msvideo1): solid-COLOUR-CODEC.avi, two seconds of
# one known colour (green 28B428, magenta C828C8, grey C8C8C8, purple 6E286E, blue 3070B0) for
# the pixel checks,
# and moving-CODEC.avi, eight seconds of ffmpeg's test pattern with a key frame every second.
# All are 160x120 at 25 frames per second. still-msvideo1.avi: two seconds of ffmpeg's colour
# bars at 320x240, a key frame every second and between them frames in which nothing changed,
# with still-msvideo1.rgb555, ffmpeg's own decode of its picture (top row first, RGB555).
set -euo pipefail
dir=$1
mkdir -p "$dir"
declare -A colours=([green]=28B428 [magenta]=C828C8 [grey]=C8C8C8 [purple]=6E286E [blue]=3070B0)
make_clip() {
  local source=$1 seconds=$2 codec=$3 out=$4
  [ -s "$out" ] && return 0
  ffmpeg -v error -y -f lavfi -i "$source" -t "$seconds" -g 25 -c:v "$codec" "$out.part.avi"
  mv "$out.part.avi" "$out"
}
for codec in cinepak msvideo1; do
  for colour in "${!colours[@]}"; do
    make_clip "color=c=0x${colours[$colour]}:s=160x120:r=25" 2 "$codec" \
      "$dir/solid-$colour-$codec.avi"
  done
  make_clip "testsrc=size=160x120:rate=25" 8 "$codec" "$dir/moving-$codec.avi"
done
make_clip "smptebars=size=320x240:rate=25" 2 msvideo1 "$dir/still-msvideo1.avi"
if [ ! -s "$dir/still-msvideo1.rgb555" ]; then
  ffmpeg -v error -y -i "$dir/still-msvideo1.avi" -frames:v 1 -f rawvideo -pix_fmt rgb555le \
    "$dir/still-msvideo1.rgb555.part"
  mv "$dir/still-msvideo1.rgb555.part" "$dir/still-msvideo1.rgb555"
fi
