#!/usr/bin/env bash
# with-wine.sh WINE_DIR COMMAND...: runs COMMAND with the two Wine prefixes of the Windows tests
# (WINE_DIR/default and WINE_DIR/gdi) prepared and their wineservers running; ends the
# wineservers afterwards. Run under Xvfb.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine-session.sh"
mkdir -p "$1"
wine_dir=$(realpath "$1")
shift
prefixes=("$wine_dir/default" "$wine_dir/gdi")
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
"$@"
status=$?
wine_stop_servers "${prefixes[@]}"
exit $status
