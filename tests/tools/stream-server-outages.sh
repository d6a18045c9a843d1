#!/usr/bin/env bash
# stream-server-outages.sh SERVER PROBE: telvoro-stream-server --down-after S --down-for S goes
# away (its playing connection ends, new ones are refused) and comes back on the same port, once
# per pair given; with --back-changed it comes back with stream 0 at another size and its last
# stream gone. Options that make no outage are refused with exit code 2.
set -uo pipefail
server=$1
probe=$2
dir=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
# Waits up to 10 s for the server's output to hold `count` lines matching the pattern.
wait_for() {
  local pattern=$1 count=${2:-1} i
  for i in $(seq 100); do
    [ "$(grep -cE -e "$pattern" "$dir/server.txt")" -ge "$count" ] && return 0
    sleep 0.1
  done
  fail "no line \"$pattern\" ($count) in: $(cat "$dir/server.txt")"
  return 1
}

"$server" --port 0 --streams 3 --fps 10 --down-after 1.5 --down-for 1.5 --back-changed \
  --down-after 1.5 --down-for 1 --seconds 8 >"$dir/server.txt" 2>&1 &
pid=$!
wait_for "^listening on 127.0.0.1:[0-9]+, 3 streams" || exit 1
port=$(sed -nE 's/^listening on 127.0.0.1:([0-9]+).*/\1/p' "$dir/server.txt")

"$probe" 127.0.0.1 "$port" >"$dir/before.txt" 2>&1 || fail "probe before the outage: $?"
grep -q "offers 3 streams" "$dir/before.txt" || fail "before the outage: $(cat "$dir/before.txt")"
# A playing connection ends when the server goes away: the probe reports the connection lost.
"$probe" --watch 6 127.0.0.1 "$port" >"$dir/watch.txt" 2>&1
watched=$?
[ "$watched" -eq 6 ] || fail "watch across the outage gave $watched: $(tail -n 3 "$dir/watch.txt")"
wait_for "^down for 1.5 s$"
if grep -q "^back on" "$dir/server.txt"; then
  fail "came back too early: $(cat "$dir/server.txt")"
else
  "$probe" 127.0.0.1 "$port" >"$dir/down.txt" 2>&1
  refused=$?
  [ "$refused" -eq 3 ] || fail "probe while down gave $refused: $(cat "$dir/down.txt")"
fi

wait_for "^back on 127.0.0.1:$port, 2 streams$"
"$probe" 127.0.0.1 "$port" >"$dir/back.txt" 2>&1 || fail "probe after the outage: $?"
grep -q "offers 2 streams" "$dir/back.txt" || fail "after the outage: $(cat "$dir/back.txt")"
[ "$(grep -c "picture  *160 x 120" "$dir/back.txt")" -eq 1 ] ||
  fail "stream 0 did not change its size: $(cat "$dir/back.txt")"

wait_for "^down for 1 s$"
wait_for "^back on 127.0.0.1:$port, 2 streams$" 2
"$probe" 127.0.0.1 "$port" >/dev/null 2>&1 || fail "probe after the second outage: $?"
wait "$pid"
ended=$?
pid=
[ "$ended" -eq 0 ] || fail "the server ended with $ended"

expect_refused() {
  local text=$1 output status
  shift
  output=$("$server" --port 0 --seconds 1 "$@" 2>&1)
  status=$?
  if [ "$status" -ne 2 ] || ! grep -qF -e "$text" <<<"$output"; then
    fail "$* gave $status and: $output (wanted 2 and \"$text\")"
  fi
}
expect_refused "--down-after needs a --down-for" --down-after 1
expect_refused "bad option --down-for" --down-for 1
expect_refused "bad option --down-for" --down-after 1 --down-for 1 --down-for 2
expect_refused "bad option --down-after" --down-after 0
expect_refused "--back-changed paints its frames, not --file" --back-changed --file x.avi
[ "$failures" -eq 0 ]
