#!/usr/bin/env bash
# stream-server-file-errors.sh SERVER: telvoro-stream-server --file refuses what it cannot
# serve with exit code 3 and a line that says why, and a clip served at another rate with 2.
set -uo pipefail
server=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
expect() {
  local code=$1 text=$2
  shift 2
  local output status
  output=$("$server" --port 0 --seconds 1 "$@" 2>&1)
  status=$?
  if [ "$status" -ne "$code" ] || ! grep -qF -e "$text" <<<"$output"; then
    echo "FAILED: $* gave $status and: $output (wanted $code and \"$text\")"
    failures=$((failures + 1))
  fi
}
echo "not a video" >"$dir/text.avi"
# A RIFF AVI whose header list holds no stream.
printf 'RIFF\x10\x00\x00\x00AVI LIST\x04\x00\x00\x00hdrl' >"$dir/empty.avi"
ffmpeg -v error -y -f lavfi -i testsrc=size=640x480:rate=25 -t 0.04 -c:v rawvideo \
  -pix_fmt bgr24 "$dir/large.avi"
ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 0.2 -c:v msvideo1 "$dir/ok.avi"
expect 3 "$dir/missing.avi: cannot read" --file "$dir/missing.avi"
expect 3 "text.avi: not an AVI file" --file "$dir/text.avi"
expect 3 "empty.avi: no video stream" --file "$dir/empty.avi"
expect 3 "large.avi: frame 1 has 921600 bytes, over the 262096-byte payload limit" \
  --file "$dir/large.avi"
expect 2 "--file plays at the file's rate, not --fps" --file "$dir/ok.avi" --fps 10
expect 0 "ok.avi (5 frames at 25 frames per second)" --file "$dir/ok.avi"
ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=r=8000 -t 0.4 \
  -c:v msvideo1 -c:a pcm_mulaw -ac 1 "$dir/sound.avi"
ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=r=8000 -t 0.4 \
  -c:v msvideo1 -c:a adpcm_ms -ac 1 "$dir/adpcm.avi"
expect 3 "ok.avi: no audio stream" --file "$dir/ok.avi" --audio file
expect 3 "adpcm.avi: audio in format 2 is not PCM or G.711" --file "$dir/adpcm.avi" --audio file
expect 2 "--audio file needs --file" --audio file
expect 0 "1 audio streams (the file's sound)" --file "$dir/sound.avi" --audio file
[ "$failures" -eq 0 ]
