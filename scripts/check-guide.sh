#!/usr/bin/env bash
# check-guide.sh: checks that every code block of docs/hosting.md marked with a line
#   <!-- snippet: PATH -->
# just before it appears, line for line and in one piece, in PATH (relative to the repository),
# so that the guide shows the code the tests compile and run. Exits non-zero otherwise.
#
# check-guide.sh --csharp OUT_DIR HEADER_LAYOUT: compiles the guide's ```csharp blocks, as they
# stand, with Mono's C# compiler together with tests/api/hosting/GuideDeclarationsCheck.cs, and
# runs that check under Mono against api/Telvoro.def and what the program HEADER_LAYOUT prints
# of Telvoro.h (the CTest entry HostingGuideCSharpTest). Exits non-zero on any fault.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
guide=$root/docs/hosting.md

check_csharp() {
  local out=$1 layout=$2
  for tool in mcs mono; do
    command -v "$tool" >/dev/null ||
      { echo "$tool is missing (Debian: mono-mcs, mono-runtime)" >&2; return 1; }
  done
  mkdir -p "$out"
  awk '/^```csharp$/ { inside = 1; next } inside && /^```/ { inside = 0; next } inside' \
    "$guide" >"$out/HostingGuide.cs"
  [ -s "$out/HostingGuide.cs" ] || { echo "$guide: no C# block" >&2; return 1; }
  "$layout" >"$out/header-layout.txt" || return 1
  mcs -nologo -warnaserror -out:"$out/GuideDeclarationsCheck.exe" "$out/HostingGuide.cs" \
    "$root/tests/api/hosting/GuideDeclarationsCheck.cs" || return 1
  mono "$out/GuideDeclarationsCheck.exe" "$root/api/Telvoro.def" "$out/header-layout.txt"
}

if [ "${1:-}" = "--csharp" ]; then
  check_csharp "$2" "$3"
  exit
fi

# Prints "PATH<TAB>FIRST_LINE" for each marked block and writes the block to a file of its own.
blocks=$(mktemp -d)
trap 'rm -rf "$blocks"' EXIT
awk -v dir="$blocks" '
  /^<!-- snippet: .* -->$/ { path = $3; next }
  path != "" && /^```/ && !inside { inside = 1; n++; file = dir "/" n; printf "" > file
                                    print path "\t" NR; next }
  inside && /^```/ { inside = 0; path = ""; close(file); next }
  inside { print > file }
' "$guide" >"$blocks/index"

[ -s "$blocks/index" ] || { echo "$guide: no snippets" >&2; exit 1; }
failed=0
n=0
while IFS=$'\t' read -r path line; do
  n=$((n + 1))
  if [ ! -f "$root/$path" ]; then
    echo "docs/hosting.md:$line: $path does not exist" >&2
    failed=1
    continue
  fi
  # The block's lines must follow each other somewhere in the file.
  if ! awk 'NR == FNR { want[++count] = $0; next }
            { lines[++total] = $0 }
            END {
              for (start = 1; start + count - 1 <= total; ++start) {
                for (i = 1; i <= count && lines[start + i - 1] == want[i]; ++i) {}
                if (i > count) exit 0
              }
              exit 1
            }' "$blocks/$n" "$root/$path"; then
    echo "docs/hosting.md:$line: the block differs from $path" >&2
    failed=1
  fi
done <"$blocks/index"
[ "$failed" -eq 0 ] && echo "docs/hosting.md: $n snippets match the code"
exit "$failed"
