#!/usr/bin/env bash
# make-h264-clip.sh WIDTHxHEIGHT CLIP.avi: a 20 s H.264 clip of ffmpeg's second test pattern at
# 25 fps, encoded as a camera sends it (libx264, a key frame every 50 frames, no B-frames, no
# look-ahead), for the test server's --file. The demo and the H.264 benchmark play these.
set -euo pipefail
size=$1
clip=$2
mkdir -p "$(dirname "$clip")"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=$size:rate=25" -t 20 -g 50 -bf 0 -c:v libx264 \
  -preset veryfast -tune zerolatency -pix_fmt yuv420p "$clip.part.avi"
mv "$clip.part.avi" "$clip"
