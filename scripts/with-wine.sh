#!/usr/bin/env bash
# with-wine.sh WINE_DIR COMMAND...: runs COMMAND with the two Wine prefixes of the Windows tests
# (WINE_DIR/default and WINE_DIR/gdi) prepared and a fresh wineserver running in each. When
# COMMAND ends, or this script is interrupted, every process of the two prefixes is ended, a
# program that outlived its test's timeout or a crashed wineserver included. Run under Xvfb.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Wine detaches the programs it starts from their Unix parents; under tini as a subreaper they
# stay descendants of this script, and what ends is reaped at once instead of lingering as a
# zombie of init.
if [ -z "${TELVORO_WINE_REAPER:-}" ]; then
  TELVORO_WINE_REAPER=1 exec tini -s -- bash "$0" "$@"
fi
source "$here/wine-session.sh"
mkdir -p "$1"
wine_dir=$(realpath "$1")
shift
prefixes=("$wine_dir/default" "$wine_dir/gdi")
servers=()
# A crashed wineserver does not always make its programs say so; this line does, before its
# programs are ended.
end_session() {
  local i
  for i in "${!servers[@]}"; do
    [ -n "${servers[$i]}" ] && wine_server_ended "${servers[$i]}" &&
      echo "== wineserver crashed: the one of ${prefixes[$i]} (process ${servers[$i]})" \
        "ended during the run"
  done
  wine_stop_servers "${prefixes[@]}"
}
trap end_session EXIT
trap 'exit 130' INT TERM
# Each new prefix takes seconds to make; the two are made side by side.
wine_prepare_prefix "$wine_dir/default" &
default_job=$!
wine_prepare_prefix "$wine_dir/gdi" gdi &
gdi_job=$!
wait "$default_job"
default_made=$?
wait "$gdi_job"
gdi_made=$?
[ "$default_made" -eq 0 ] && [ "$gdi_made" -eq 0 ] || exit 1
wine_start_servers "${prefixes[@]}"
for prefix in "${prefixes[@]}"; do servers+=("$(wine_server_pid "$prefix")"); done
"$@"
