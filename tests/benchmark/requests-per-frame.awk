# Given the counts of tests/benchmark/server-requests.awk for a short and a long run of the same
# phases (the files SHORT and LONG, in that order), prints the server requests per delivered
# frame of each phase: the long run's counts less the short run's, over the frames that the
# long run delivered more, so that what a phase costs once (its start, its first frames) drops
# out. Per thread role with its requests by name, then the library's side in all (every role
# but the benchmark's own: its host thread's message pump, server, listener and frame tap).
#   awk -f requests-per-frame.awk SHORT LONG | sort the blocks as they come

BEGIN { FS = "\t" }

{ run = FILENAME == ARGV[1] ? "short" : "long" }

$4 == "frames" {
  phase = $1 "\t" $2
  phases[phase] = 1
  frames[run, phase] = $5
  next
}

$4 == "count" {
  phase = $1 "\t" $2
  by_role[run, phase, $5] += $7
  by_name[run, phase, $5, $6] += $7
  roles[phase, $5] = 1
  names[phase, $5, $6] = 1
  if ($5 !~ /^benchmark-/) library[run, phase] += $7
}

function per_frame(long_count, short_count, phase) {
  return (long_count - short_count) / (frames["long", phase] - frames["short", phase])
}

function role_lines(phase, role,    key, k, value) {
  printf "  %-26s %9.2f\n", role, per_frame(by_role["long", phase, role], by_role["short", phase, role], phase)
  for (key in names) {
    split(key, k, SUBSEP)
    if (k[1] != phase || k[2] != role) continue
    value = per_frame(by_name["long", phase, role, k[3]], by_name["short", phase, role, k[3]], phase)
    if (value >= 0.05 || value <= -0.05) printf "  %-26s %9.2f\n", "  " k[3], value
  }
}

END {
  for (phase in phases) {
    split(phase, part, "\t")
    added = frames["long", phase] - frames["short", phase]
    printf "\n%s, %s stream(s): %d frames more in the long run\n", part[1], part[2], added
    if (added <= 0) { print "  (no frames more: no figures)"; continue }
    printf "  %-26s %9s\n", "thread role / request", "req/frame"
    for (key in roles) {
      split(key, k, SUBSEP)
      if (k[1] == phase && k[2] !~ /^benchmark-/) role_lines(phase, k[2])
    }
    printf "  %-26s %9.2f\n", "library side in all", per_frame(library["long", phase], library["short", phase], phase)
    for (key in roles) {
      split(key, k, SUBSEP)
      if (k[1] == phase && k[2] ~ /^benchmark-/) role_lines(phase, k[2])
    }
  }
}
