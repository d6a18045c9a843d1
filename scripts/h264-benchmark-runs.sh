#!/usr/bin/env bash
# h264-benchmark-runs.sh BUILD [--sizes 640x480,1280x720,1920x1080] [--streams 1,4,8]
#                              [--builds win,win64] [--warmup S] [--seconds S] [--unbudgeted]
# Run by scripts/run-benchmark.sh --h264 inside with-wine.sh, under Xvfb. For each clip size
# (an H.264 clip as a camera sends it, made once with ffmpeg by make-h264-clip.sh in
# BUILD/clips) and each stream count, the test stream server serves the clip on that many
# streams and telvoro-h264-benchmark plays them in each build, in the GDI prefix, into a window
# of the size a host would give them: one stream in a window of half the clip's size, four or
# eight in 1280x720 (tiles of 640x360, or 3x3 of 426x240). Beside it, in the same run, the same
# clip at the same tile size through GStreamer's own pipeline into an X window, and ffmpeg's
# decode alone, one thread each, as yardsticks. Every per-frame figure divides by the frames
# counted in the same steady window (from WARMUP seconds after the start, for SECONDS): the
# library's decoded pictures, GStreamer's rendered frames (fpsdisplaysink), ffmpeg's decoded
# frames (-progress). "ratio" is the library's CPU per frame (process + wineserver) over
# GStreamer's. "alone" is the floor under the library's figure: the same clip on as many streams
# decoded by the system's decoder alone, as the library drives it, with no network, graph or
# renderer (telvoro-h264-benchmark --decoder-alone), its CPU per picture (process + wineserver)
# and its ratio to GStreamer's. The library's cases claim their room in the address space as a
# start does (a start it would refuse is a row of its own); --unbudgeted plays them without the
# claim, to measure a changed decoder past the library's count (a 32-bit case that runs out then
# does not play).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/wine-session.sh"
build=$1
shift
sizes=640x480,1280x720,1920x1080
counts=1,4,8
builds=win,win64
warmup=4
seconds=8
budget=()
while [ $# -gt 0 ]; do
  case $1 in
    --unbudgeted) budget=(--unbudgeted); shift; continue ;;
    --sizes) sizes=$2 ;;
    --streams) counts=$2 ;;
    --builds) builds=$2 ;;
    --warmup) warmup=$2 ;;
    --seconds) seconds=$2 ;;
    *) echo "h264-benchmark-runs.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
prefix=$build/wine/gdi
logs=$build/h264-benchmark
mkdir -p "$logs" "$build/clips"
server=$build/host-release/bin/telvoro-stream-server

cpu_seconds() {
  awk -v tick="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.3f", ($12 + $13) / tick }' \
    "/proc/$1/stat" 2>/dev/null || echo 0
}

# The window of a case: one stream in half the clip's size, several in 1280x720.
window_of() {
  local size=$1 count=$2
  if [ "$count" -eq 1 ]; then
    echo "$((${size%x*} / 2))x$((${size#*x} / 2))"
  else
    echo 1280x720
  fi
}

# One tile of that window, as the library lays n streams out: ceil(sqrt(n)) columns.
tile_of() {
  local window=$1 count=$2 columns=1 rows
  while [ $((columns * columns)) -lt "$count" ]; do columns=$((columns + 1)); done
  rows=$(((count + columns - 1) / columns))
  echo "$((${window%x*} / columns))x$((${window#*x} / rows))"
}

server_pid=
stop_server() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  server_pid=
}
trap stop_server EXIT

# Starts the server with COUNT streams of CLIP and prints its port.
start_server() {
  local clip=$1 count=$2 log=$logs/server.log port=
  "$server" --port 0 --streams "$count" --file "$clip" --seconds $((warmup + seconds + 60)) \
    >"$log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\),.*/\1/p' "$log")
    [ -n "$port" ] && { echo "$port"; return 0; }
    sleep 0.1
  done
  cat "$log" >&2
  return 1
}

# A result line's field, "-" when it has none.
field() {
  local value
  value=$(echo "$1" | tr ' ' '\n' | sed -n "s/^$2=//p")
  echo "${value:--}"
}

# The library's case: prints its result line, or nothing when it did not play.
run_library() {
  local arch=$1 clip=$2 count=$3 window=$4 port log=$logs/$arch-$(basename "$clip" .avi)-$count.log
  port=$(start_server "$clip" "$count") || return 1
  WINEPREFIX=$prefix WINEDEBUG=-all timeout $((warmup + seconds + 60)) \
    wine "$build/$arch/bin/telvoro-h264-benchmark.exe" --port "$port" --streams "$count" \
    --window "$window" --warmup "$warmup" --seconds "$seconds" "${budget[@]}" \
    --wineserver "$(wine_server_pid "$prefix")" >"$log" 2>&1
  stop_server
  tr -d '\r' <"$log" | grep '^result ' | tail -n 1
}

# The floor of the library's case: prints the decoder-alone result line, or nothing when it
# did not run.
run_decoder_alone() {
  local arch=$1 clip=$2 count=$3 log=$logs/$arch-$(basename "$clip" .avi)-$count-alone.log
  WINEPREFIX=$prefix WINEDEBUG=-all timeout $((warmup + seconds + 60)) \
    wine "$build/$arch/bin/telvoro-h264-benchmark.exe" --decoder-alone "$(WINEPREFIX=$prefix winepath -w "$clip")" \
    --streams "$count" --warmup "$warmup" --seconds "$seconds" \
    --wineserver "$(wine_server_pid "$prefix")" >"$log" 2>&1
  tr -d '\r' <"$log" | grep '^result ' | tail -n 1
}

# The CPU per picture of a result line: process + wineserver.
total_ms() {
  awk -v a="$(field "$1" process_ms)" -v b="$(field "$1" server_ms)" 'BEGIN { printf "%.3f", a + b }'
}

# A over B to two places, "-" when B is none.
ratio_of() {
  awk -v t="$1" -v g="$2" 'BEGIN { if (g + 0 > 0 && t != "-") printf "%.2f", t / g; else print "-" }'
}

# The last count a yardstick's log gave by now (the PATTERN's first number).
last_count() {
  tr '\r' '\n' <"$1" | sed -n "s/$2/\1/p" | tail -n 1
}

# Runs a yardstick command in the background (its output in LOG), measures its CPU time and the
# count it writes to COUNTS (PATTERN's first number) between the warm-up's end and the window's
# end, ends it, and prints its milliseconds per frame ("-" when it counted none).
measure_yardstick() {
  local log=$1 counts=$2 pattern=$3 pid before_cpu after_cpu before_frames after_frames
  shift 3
  rm -f "$counts"
  "$@" >"$log" 2>&1 &
  pid=$!
  sleep "$warmup"
  before_cpu=$(cpu_seconds "$pid") before_frames=$(last_count "$counts" "$pattern")
  sleep "$seconds"
  after_cpu=$(cpu_seconds "$pid") after_frames=$(last_count "$counts" "$pattern")
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  awk -v a="$before_cpu" -v b="$after_cpu" -v f0="${before_frames:-0}" -v f1="${after_frames:-0}" \
    'BEGIN { f = f1 - f0; if (f > 0) printf "%.3f\n", 1000 * (b - a) / f; else print "-" }'
}

# GStreamer's pipeline for one stream of the clip into an X window of the tile's size; its
# frames are those fpsdisplaysink says it rendered.
gstreamer_case() {
  local clip=$1 tile=$2 log=$logs/gstreamer.log
  measure_yardstick "$log" "$log" '.*rendered: \([0-9]*\),.*' \
    gst-launch-1.0 -v filesrc location="$clip" ! avidemux ! h264parse ! \
    avdec_h264 max-threads=1 ! videoconvert ! videoscale ! \
    "video/x-raw,width=${tile%x*},height=${tile#*x}" ! \
    fpsdisplaysink video-sink=ximagesink text-overlay=false fps-update-interval=100
}

# ffmpeg's decode alone, paced at the clip's rate; its frames are those of its -progress lines.
ffmpeg_case() {
  local clip=$1
  measure_yardstick "$logs/ffmpeg.log" "$logs/ffmpeg.progress" '^frame=\([0-9]*\)$' \
    ffmpeg -nostdin -v error -threads 1 -re -stream_loop -1 -i "$clip" -f null - \
    -progress "$logs/ffmpeg.progress" -stats_period 0.1
}

echo "== H.264 through the library (process + wineserver CPU per decoded picture), against"
echo "   GStreamer (avdec_h264 max-threads=1, one stream at the tile's size) and ffmpeg's decode"
echo "   alone (-threads 1 -re); steady window of ${seconds} s after ${warmup} s"
printf '%-5s %-9s %2s %-9s %-7s | %8s %8s %8s %6s %6s %5s %4s %5s %6s | %7s %6s %6s %6s %6s %5s | %6s %6s %5s | %6s %5s\n' \
  build clip n window tile pictures drawn dropped fps proc srv ms/fr delay first-ms \
  com/str va/str vm/str thr/str ux-thr total gst ffmpeg ratio alone ratio
IFS=, read -r -a size_list <<<"$sizes"
IFS=, read -r -a count_list <<<"$counts"
IFS=, read -r -a build_list <<<"$builds"
for size in "${size_list[@]}"; do
  clip=$build/clips/h264-$size.avi
  [ -s "$clip" ] || bash "$root/scripts/make-h264-clip.sh" "$size" "$clip" || exit 1
  ffmpeg_ms=$(ffmpeg_case "$clip")
  for count in "${count_list[@]}"; do
    window=$(window_of "$size" "$count")
    tile=$(tile_of "$window" "$count")
    gst_ms=$(gstreamer_case "$clip" "$tile")
    for arch in "${build_list[@]}"; do
      line=$(run_library "$arch" "$clip" "$count" "$window")
      if [ -z "$line" ]; then
        printf '%-5s %-9s %2s %-9s %-7s | did not play (log: %s)\n' "$arch" "$size" "$count" \
          "$window" "$tile" "$logs/$arch-h264-$size-$count.log"
        continue
      fi
      if [ "$(field "$line" refused)" != - ]; then
        printf '%-5s %-9s %2s %-9s %-7s | refused: %s (the library would not start it)\n' \
          "$arch" "$size" "$count" "$window" "$tile" "$(field "$line" refused)"
        continue
      fi
      proc=$(field "$line" process_ms) srv=$(field "$line" server_ms)
      total=$(total_ms "$line")
      alone_line=$(run_decoder_alone "$arch" "$clip" "$count")
      alone=-
      [ -n "$alone_line" ] && alone=$(total_ms "$alone_line")
      printf '%-5s %-9s %2s %-9s %-7s | %8s %8s %8s %6s %6s %5s %4s %5s %6s | %7s %6s %6s %6s %6s %5s | %6s %6s %5s | %6s %5s\n' \
        "$arch" "$size" "$count" "$window" "$tile" "$(field "$line" pictures)" \
        "$(field "$line" drawn)" "$(field "$line" dropped)" "$(field "$line" fps)" "$proc" "$srv" \
        "$total" "$(field "$line" delay)" "$(field "$line" first_picture_ms)" \
        "$(field "$line" committed_mb)" "$(field "$line" va_mb)" "$(field "$line" vm_mb)" \
        "$(field "$line" threads)" "$(field "$line" linux_threads)" \
        "$(field "$line" vm_total_mb)" "$gst_ms" "$ffmpeg_ms" "$(ratio_of "$total" "$gst_ms")" \
        "$alone" "$(ratio_of "$alone" "$gst_ms")"
    done
  done
done
