# Reads a trace of Wine's server requests (WINEDEBUG=+server) in which the latency benchmark
# left its marks (--trace-marks, tests/benchmark/ServerTrace.h) and prints, for every phase,
# tab-separated lines:
#   PHASE STREAMS SECONDS frames N
#   PHASE STREAMS SECONDS count ROLE REQUEST N
# counting the requests of each thread role between the phase's begin and end marks. A thread
# without a role mark counts as "unnamed". Only request lines count, not the server's replies.

function hex_to_number(text,    i, value) {
  value = 0
  text = tolower(text)
  for (i = 1; i <= length(text); i++) value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
  return value
}

# The text of a mark on an open_event request line, or "".
function mark_text(line,    at, rest, end) {
  at = index(line, "telvoro-trace ")
  if (at == 0) return ""
  rest = substr(line, at + length("telvoro-trace "))
  end = index(rest, "\"")
  return end > 0 ? substr(rest, 1, end - 1) : rest
}

/^[0-9a-f]+: [a-z_0-9]+\( / {
  colon = index($0, ":")
  thread = hex_to_number(substr($0, 1, colon - 1))
  request = substr($0, colon + 2)
  request = substr(request, 1, index(request, "(") - 1)
  if (request == "open_event") {
    text = mark_text($0)
    if (text != "") {
      split(text, field, " ")
      if (field[1] == "role") {
        role[field[2]] = field[3]
      } else if (field[1] == "phase") {
        phase = field[5] == "begin" ? field[2] "\t" field[3] "\t" field[4] : ""
        if (field[5] == "begin") seen[phase] = 1
      } else if (field[1] == "frames") {
        frames[field[2] "\t" field[3] "\t" field[4]] = field[5]
      }
      next
    }
  }
  if (phase == "") next
  name = (thread in role) ? role[thread] : "unnamed"
  counts[phase "\t" name "\t" request]++
}

END {
  for (key in seen) printf "%s\tframes\t%d\n", key, frames[key]
  for (key in counts) {
    split(key, part, "\t")
    printf "%s\t%s\t%s\tcount\t%s\t%s\t%d\n", part[1], part[2], part[3], part[4], part[5], counts[key]
  }
}
