#!/usr/bin/env bash
# with-wine.sh BUILD_DIR COMMAND...: runs COMMAND with the Windows build's two Wine prefixes
# prepared and their wineservers running; ends the wineservers afterwards. Run under Xvfb.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine-session.sh"
build=$(realpath "$1")
shift
prefixes=("$build/wineprefix" "$build/wineprefix-gdi")
# Each new prefix takes seconds to make; the two are made side by side.
wine_prepare_prefix "$build/wineprefix" &
wine_prepare_prefix "$build/wineprefix-gdi" gdi &
wait
wine_start_servers "${prefixes[@]}"
"$@"
status=$?
wine_stop_servers "${prefixes[@]}"
exit $status
