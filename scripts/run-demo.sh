#!/usr/bin/env bash
# The demo: builds the library, the demo host and the test stream server, starts the server on
# 127.0.0.1 with its RGB24 320x240 streams, and plays them in the demo host's window under Wine
# (under Xvfb when there is no display) for a few seconds, each stream in a tile of its own; the
# window grows once halfway through. The library's diagnostic lines appear on the terminal and
# in build/demo/demo.log; the demo's window is saved as build/demo/screenshot.png at the end,
# and the first stream's last frame, as the library keeps it, as build/demo/snapshot.png. The
# first stream is recorded while it plays, to build/demo/recording.avi.
#
# TELVORO_DEMO_MEDIA (default rgb) picks what the server sends: rgb for its painted RGB24
# frames, cinepak or msvideo1 for a clip of ffmpeg's test pattern in that codec (made once, as
# build/demo/clip-CODEC.avi), which the graph's decoder decodes; h264:WIDTHxHEIGHT (h264 alone:
# 1280x720) for an H.264 clip of that size as a camera sends it (libx264, no B-frames, a key
# frame every 2 s; made once, as build/demo/clip-h264-WIDTHxHEIGHT.avi), which the library's
# decoder decodes.
# TELVORO_DEMO_PLAYBACKS (default 1, up to 16) opens that many playbacks of the server, each in a
# top-level window of its own, side by side; the screenshot then shows the windows side by side.
# TELVORO_DEMO_SECONDS (default 8) sets how long the demo plays; TELVORO_DEMO_STREAMS (default 4,
# 1 to 8) how many streams the server offers and the demo plays; TELVORO_DEMO_PORT (default 0:
# any free port) the server's port; TELVORO_BUILD_DIR (default build) where everything goes;
# TELVORO_JOBS (default: every processor) the build's parallel jobs.
#
# TELVORO_DEMO_MEASURE=1 measures instead: the demo plays without its extras (no resize,
# screenshot, snapshot or recording) and the script prints the CPU time of the demo's process and
# of the prefix's wineserver over a steady window of the run (from 4 s after the start to 2 s
# before the end), in all and per frame delivered in it: the frames the streams delivered to
# their renderers (an H.264 stream's decoded pictures), as the demo counts them once a second. TELVORO_DEMO_SILENT=1 makes the server fall silent after the first
# frame of each stream, keeping the connection open: the per-second figure is then the cost of an
# idle playback. TELVORO_DEMO_WINEDEBUG=+server traces the demo's requests to Wine's server on
# the script's standard error (its CPU figures are then those of a traced run).
# TELVORO_DEMO_SIZE=WIDTHxHEIGHT sets the window's client area (320x240 draws one stream at its
# own size; the default 640x480 has the GDI renderer stretch it to twice that).
# TELVORO_DEMO_AUDIO=pcm, ulaw or alaw has the server offer TELVORO_DEMO_AUDIO_STREAMS (default
# 1) audio streams of a tone in that coding after its video streams, and the demo play the
# first one's sound through Wine's ALSA driver (the prefix's other programs leave it out):
# through the machine's default sound device, or, with TELVORO_DEMO_SOUND=null, ALSA's null
# device (HOME then points at build/demo/null-sound, whose .asoundrc makes it the default).
# Without a device the audio streams play silent and the demo says so.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TELVORO_BUILD_DIR:-$root/build}
seconds=${TELVORO_DEMO_SECONDS:-8}
streams=${TELVORO_DEMO_STREAMS:-4}
port=${TELVORO_DEMO_PORT:-0}
media=${TELVORO_DEMO_MEDIA:-rgb}
playbacks=${TELVORO_DEMO_PLAYBACKS:-1}
measure=${TELVORO_DEMO_MEASURE:-0}
silent=${TELVORO_DEMO_SILENT:-0}
audio=${TELVORO_DEMO_AUDIO:-}
audio_streams=${TELVORO_DEMO_AUDIO_STREAMS:-1}
sound=${TELVORO_DEMO_SOUND:-device}
demo=$build/demo

jobs=${TELVORO_JOBS:-$(nproc)}

# The script runs itself again under tini as a subreaper, which keeps the programs Wine detaches
# from their parents descendants of the demo and reaps them when they end, and under Xvfb when
# there is no display: Wine's windows need one.
if [ -z "${TELVORO_DEMO_STARTED:-}" ]; then
  bash "$root/scripts/install-deps.sh"
  under_xvfb=()
  [ -n "${DISPLAY:-}" ] || under_xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24")
  TELVORO_DEMO_STARTED=1 exec tini -s -- "${under_xvfb[@]}" bash "$0" "$@"
fi

build_targets() {
  local dir=$1
  shift
  local targets=()
  while [ "$1" != -- ]; do
    targets+=("$1")
    shift
  done
  shift
  mkdir -p "$build"
  cmake -S "$root" -B "$build/$dir" -G Ninja "$@" >"$build/$dir.configure.log" 2>&1 ||
    { cat "$build/$dir.configure.log"; return 1; }
  cmake --build "$build/$dir" --target "${targets[@]}" -j "$jobs" | tail -n 3
}

echo "== building"
build_targets host-release telvoro-stream-server -- -DCMAKE_BUILD_TYPE=Release \
  -DTELVORO_BENCHMARK=ON
build_targets win Telvoro telvoro-demo -- -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"

source "$root/scripts/wine-session.sh"
mkdir -p "$demo"
prefix=$demo/wineprefix
echo "== preparing the Wine prefix (the first time takes a few seconds)"
wine_prepare_prefix "$prefix" gdi
wine_start_servers "$prefix"

server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  wine_stop_servers "$prefix"
}
trap cleanup EXIT

media_options=()
[ "$silent" = 1 ] && media_options=(--silent-after 1)
case $media in
  rgb) ;;
  cinepak | msvideo1)
    clip=$demo/clip-$media.avi
    if [ ! -s "$clip" ]; then
      echo "== making a $media clip with ffmpeg"
      ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 10 -g 25 -c:v "$media" \
        "$clip.part.avi" && mv "$clip.part.avi" "$clip"
    fi
    media_options+=(--file "$clip")
    ;;
  h264 | h264:*)
    size=${media#h264}
    size=${size#:}
    size=${size:-1280x720}
    if ! [[ $size =~ ^[0-9]+x[0-9]+$ ]]; then
      echo "TELVORO_DEMO_MEDIA=h264:WIDTHxHEIGHT, not $media" >&2
      exit 2
    fi
    clip=$demo/clip-h264-$size.avi
    if [ ! -s "$clip" ]; then
      echo "== making a $size H.264 clip with ffmpeg"
      bash "$root/scripts/make-h264-clip.sh" "$size" "$clip"
    fi
    media_options+=(--file "$clip")
    ;;
  *)
    echo "TELVORO_DEMO_MEDIA must be rgb, cinepak, msvideo1 or h264:WIDTHxHEIGHT, not $media" >&2
    exit 2
    ;;
esac

# The demo's own environment: Wine's ALSA driver for the sound, and the null device's HOME.
demo_env=(WINEPREFIX="$prefix")
demo_options=()
if [ -n "$audio" ]; then
  media_options+=(--audio "$audio" --audio-streams "$audio_streams")
  demo_options+=(--sound)
  demo_env+=(WINEDLLOVERRIDES="mscoree,mshtml=")
  if [ "$sound" = null ]; then
    mkdir -p "$demo/null-sound"
    echo 'pcm.!default { type null }' >"$demo/null-sound/.asoundrc"
    demo_env+=(HOME="$demo/null-sound")
  fi
fi

echo "== starting the stream server"
server_log=$demo/server.log
"$build/host-release/bin/telvoro-stream-server" --port "$port" --streams "$streams" \
  "${media_options[@]}" --seconds $((seconds + 60)) >"$server_log" 2>&1 &
server_pid=$!
listening=
for _ in $(seq 100); do
  listening=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\),.*/\1/p' "$server_log")
  [ -n "$listening" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$listening" ]; then
  cat "$server_log"
  echo "the stream server did not start" >&2
  exit 1
fi
head -n 1 "$server_log"

# CPU seconds (user and system) of a process so far, from its /proc entry.
cpu_seconds() {
  awk -v tick="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / tick }' \
    "/proc/$1/stat"
}

# The id of the demo's process in the prefix, once it runs.
demo_pid() {
  wine_prefix_processes "$prefix" | awk '/telvoro-demo\.exe/ { print $1; exit }'
}

# Waits for the demo's frame count of the given second (--count-frames) and prints the frames
# delivered by then; nothing when the demo ends first.
frames_at_second() {
  local line
  for _ in $(seq 600); do
    line=$(tr -d '\r' <"$demo/demo.log" | sed -n "s/^telvoro-demo: second $1, frames delivered \([0-9]*\)$/\1/p")
    [ -n "$line" ] && { echo "$line"; return 0; }
    [ -n "$(demo_pid)" ] || return 1
    sleep 0.05
  done
  return 1
}

measure_demo() {
  local pid= wineserver before_demo before_server after_demo after_server
  local first=4 last=$((seconds - 2)) frames_before frames_after
  for _ in $(seq 100); do
    pid=$(demo_pid)
    [ -n "$pid" ] && break
    sleep 0.1
  done
  wineserver=$(wine_server_pid "$prefix")
  if [ -z "$pid" ] || [ -z "$wineserver" ]; then
    echo "measure: the demo's process or the wineserver was not found" >&2
    return 1
  fi
  frames_before=$(frames_at_second "$first") ||
    { echo "measure: the demo ended before its second $first" >&2; return 1; }
  before_demo=$(cpu_seconds "$pid") before_server=$(cpu_seconds "$wineserver")
  frames_after=$(frames_at_second "$last") ||
    { echo "measure: the demo ended before its second $last" >&2; return 1; }
  after_demo=$(cpu_seconds "$pid") after_server=$(cpu_seconds "$wineserver")
  awk -v w=$((last - first)) -v s="$streams" -v p="$playbacks" -v silent="$silent" \
    -v frames=$((frames_after - frames_before)) -v demo="$before_demo $after_demo" \
    -v server="$before_server $after_server" '
    BEGIN {
      split(demo, a, " "); split(server, b, " ")
      dd = a[2] - a[1]; ds = b[2] - b[1]
      printf "measure: %d playback(s) x %d stream(s)%s, %d s window\n", p, s, silent ? " (silent)" : "", w
      printf "measure: CPU demo %.2f s, wineserver %.2f s, together %.1f ms per second\n", dd, ds, 1000 * (dd + ds) / w
      printf "measure: frames delivered %d (%.1f fps per stream)\n", frames, frames / (w * s * p)
      if (frames > 0)
        printf "measure: per frame (%d frames): demo %.3f ms, wineserver %.3f ms, together %.3f ms\n", frames, 1000 * dd / frames, 1000 * ds / frames, 1000 * (dd + ds) / frames
    }'
}

if [ "$measure" = 1 ]; then
  if [ "$seconds" -lt 10 ]; then
    echo "TELVORO_DEMO_MEASURE needs TELVORO_DEMO_SECONDS of 10 or more" >&2
    exit 2
  fi
  size_options=()
  [ -n "${TELVORO_DEMO_SIZE:-}" ] && read -r -a size_options <<<"--size ${TELVORO_DEMO_SIZE/x/ }"
  echo "== measuring for $seconds seconds"
  env "${demo_env[@]}" WINEDEBUG="${TELVORO_DEMO_WINEDEBUG:--all}" \
    wine "$build/win/bin/telvoro-demo.exe" --seconds "$seconds" --playbacks "$playbacks" \
    --count-frames "${size_options[@]}" "${demo_options[@]}" 127.0.0.1 "$listening" >"$demo/demo.log" 2>&1 &
  demo_launcher=$!
  status=0
  measure_demo || status=1
  wait "$demo_launcher" || status=$?
  exit "$status"
fi

echo "== playing for $seconds seconds"
bmp=$demo/screenshot.bmp
png=$demo/screenshot.png
snapshot_bmp=$demo/snapshot.bmp
snapshot_png=$demo/snapshot.png
recording=$demo/recording.avi
rm -f "$bmp" "$png" "$snapshot_bmp" "$snapshot_png" "$recording"
status=0
env "${demo_env[@]}" wine "$build/win/bin/telvoro-demo.exe" --seconds "$seconds" \
  --resize-after $(((seconds + 1) / 2)) --playbacks "$playbacks" "${demo_options[@]}" \
  --screenshot "$(WINEPREFIX=$prefix winepath -w "$bmp")" \
  --snapshot "$(WINEPREFIX=$prefix winepath -w "$snapshot_bmp")" \
  --record "$(WINEPREFIX=$prefix winepath -w "$recording")" 127.0.0.1 "$listening" 2>&1 |
  tr -d '\r' | tee "$demo/demo.log" || status=$?

echo "== stream server"
cat "$server_log"
if [ ! -f "$bmp" ]; then
  echo "no screenshot was saved" >&2
  exit 1
fi
convert "$bmp" "$png"
rm -f "$bmp"
echo "screenshot: $png"
if [ -f "$snapshot_bmp" ]; then
  convert "$snapshot_bmp" "$snapshot_png"
  rm -f "$snapshot_bmp"
  echo "snapshot of the first stream: $snapshot_png"
else
  echo "no snapshot was saved" >&2
  status=1
fi
if [ -s "$recording" ]; then
  frames=$(ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 \
    "$recording")
  echo "recording of the first stream: $recording ($frames frames)"
else
  echo "no recording was made" >&2
  status=1
fi
exit "$status"
