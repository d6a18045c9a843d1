#!/usr/bin/env bash
# Builds every configuration and runs every test: the host build under AddressSanitizer and
# UBSan (with the fuzz targets), the concurrency tests under ThreadSanitizer, the benchmark,
# and the 32-bit and the 64-bit Windows builds under Wine and Xvfb. Makes and checks the release
# layout (build/dist) and checks the formatting and the hosting guide's snippets. Exits non-zero
# when anything fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TELVORO_BUILD_DIR:-$root/build}
jobs=$(nproc)

bash "$root/scripts/install-deps.sh" || exit 1

configure_and_build() {
  local dir=$1
  shift
  cmake -S "$root" -B "$build/$dir" -G Ninja "$@" >"$build/$dir.configure.log" 2>&1 ||
    { cat "$build/$dir.configure.log"; return 1; }
  cmake --build "$build/$dir" -j "$jobs" 2>&1 | tail -n 40
  return "${PIPESTATUS[0]}"
}

mkdir -p "$build"
# All five builds and the two Wine prefixes take about 4 GB; a full disk shows up later as
# failures that do not name it.
echo "== disk: $(df -h --output=avail "$build" | tail -n 1 | tr -d ' ') free under $build"
failed_steps=()
configure_and_build host -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DTELVORO_SANITIZE=address,undefined -DTELVORO_FUZZ=ON ||
  failed_steps+=("host build")
configure_and_build host-tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DTELVORO_SANITIZE=thread || failed_steps+=("tsan build")
configure_and_build host-release -DCMAKE_BUILD_TYPE=Release -DTELVORO_BENCHMARK=ON ||
  failed_steps+=("release build")
configure_and_build win -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELVORO_WINE_DIR="$build/wine" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" || failed_steps+=("windows build")
configure_and_build win64 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELVORO_WINE_DIR="$build/wine" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" || failed_steps+=("64-bit build")

echo "== formatting"
bash "$root/scripts/check-format.sh" || failed_steps+=("formatting")
echo "== the hosting guide's snippets"
bash "$root/scripts/check-guide.sh" || failed_steps+=("hosting guide")
echo "== release layout"
bash "$root/scripts/make-dist.sh" "$build" || failed_steps+=("release layout")

passed=0
failed=0
ctest_summary() {
  grep -E '[0-9]+ tests failed out of [0-9]+' "$1" | tail -n 1
}

suite_times=()
run_ctest() {
  local label=$1 dir=$2
  shift 2
  echo "== tests: $label"
  local log="$build/$label.ctest.log" started=$SECONDS
  "$@" ctest --test-dir "$build/$dir" --output-on-failure -j "$jobs" 2>&1 | tee "$log"
  local summary last
  summary=$(ctest_summary "$log")
  if [ -z "$summary" ]; then
    failed_steps+=("$label tests did not run")
    return
  fi
  last=$summary
  # A crashed wineserver fails every test that runs after it, whatever the test does: the
  # failed ones run once more with fresh servers, and what they do then counts.
  if grep -q "wineserver crashed" "$log" && ! grep -q " 0 tests failed" <<<"$summary"; then
    echo "== tests: $label: A WINESERVER CRASHED ($(date -u +%H:%M:%S) UTC); the failed ones again"
    "$@" ctest --test-dir "$build/$dir" --output-on-failure -j "$jobs" --rerun-failed 2>&1 |
      tee "$build/$label.rerun.ctest.log"
    last=$(ctest_summary "$build/$label.rerun.ctest.log")
    [ -n "$last" ] || { failed_steps+=("$label tests did not run again"); last=$summary; }
  fi
  local total fails
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  fails=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$last")
  passed=$((passed + total - fails))
  failed=$((failed + fails))
  suite_times+=("$label $((SECONDS - started)) s")
  echo "== tests: $label took $((SECONDS - started)) s"
}

run_ctest host host
run_ctest tsan host-tsan
run_ctest release host-release
screen=(-s "-screen 0 1280x1024x24")
run_ctest windows win xvfb-run -a "${screen[@]}" bash "$root/scripts/with-wine.sh" "$build/wine"
run_ctest windows64 win64 xvfb-run -a "${screen[@]}" bash "$root/scripts/with-wine.sh" \
  "$build/wine"
echo "== benchmark (short; its figures are printed, not judged)"
started=$SECONDS
bash "$root/scripts/run-benchmark.sh" --short || failed_steps+=("benchmark")
suite_times+=("benchmark $((SECONDS - started)) s")

# Every Windows program of the run must have ended with the command that started it.
echo "== processes left in the Wine prefixes"
left=$(source "$root/scripts/wine-session.sh" &&
  wine_prefix_processes "$(realpath -m "$build/wine/default")" "$(realpath -m "$build/wine/gdi")")
if [ -n "$left" ]; then
  echo "$left"
  failed_steps+=("processes left in the Wine prefixes (above)")
else
  echo "none"
fi

echo "suite times: $(printf '%s, ' "${suite_times[@]}" | sed 's/, $//')"
if [ ${#failed_steps[@]} -gt 0 ]; then
  printf 'failed: %s\n' "${failed_steps[@]}"
fi
echo "all: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ ${#failed_steps[@]} -eq 0 ]
