# Sourced by the scripts that run Windows programs. Must run under Xvfb (DISPLAY set) so that
# the wineservers and the prefixes are made with a display.
#
# wine_prepare_prefix DIR [gdi]: creates the prefix once; "gdi" removes the registration of the
#   default video renderer so that Render picks the GDI "Video Renderer", whose picture shows in
#   a child window. With wine64 installed a prefix is a 64-bit one, which runs 32-bit and 64-bit
#   programs; a 32-bit prefix left from before wine64 was installed is made again.
# wine_start_servers DIR...: starts a persistent wineserver, the services and the desktop of each
#   prefix, the desktop kept for the session.
# wine_stop_servers DIR...: ends every process of the prefixes, by its id, and waits until they
#   are gone; prints what it had to end after the wineservers had been told to stop.
# wine_prefix_processes DIR...: prints "PID COMMAND" of each process of the prefixes.
# wine_server_pid DIR: prints the id of the prefix's wineserver, if one runs.
# wine_server_ended PID: whether that wineserver is no longer running.
#
# A process of a prefix is one whose environment holds WINEPREFIX=DIR: its wineserver, its
# services and every program run in it. They are found that way because Wine detaches the
# programs it runs from their Unix parents (the services, and the programs a test starts, are
# children of init, not of CTest), and because the programs of a wineserver that crashed keep running, some spinning at
# 100 % of a core, until they are ended by their id.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv="

wine_prepare_prefix() {
  local prefix=$1 kind=${2:-default}
  if [ -f "$prefix/.telvoro-ready" ] && [ ! -d "$prefix/drive_c/windows/syswow64" ]; then
    rm -rf "${prefix:?}"
  fi
  if [ ! -f "$prefix/.telvoro-ready" ]; then
    mkdir -p "$prefix"
    if ! WINEPREFIX=$prefix wineboot --init >"$prefix.log" 2>&1; then
      echo "could not make the Wine prefix $prefix ($(df -h --output=avail "$prefix" | tail -n 1) free):"
      cat "$prefix.log"
      rm -rf "${prefix:?}"
      return 1
    fi
    WINEPREFIX=$prefix wineserver -w
    touch "$prefix/.telvoro-ready"
  fi
  if [ "$kind" = gdi ] && [ ! -f "$prefix/.telvoro-gdi-renderer" ]; then
    wine_drop_default_renderer "$prefix" || return 1
  fi
}

# The registration is removed from both registry views: `wine reg` edits the 32-bit one alone,
# where 64-bit programs do not look. A prefix whose set-up removed it from that view only (before
# this mark existed) is mended here.
wine_drop_default_renderer() {
  local prefix=$1 view
  local key='HKCR\CLSID\{083863F1-70DE-11d0-BD40-00A0C911CE86}\Instance\{6BC1CFFA-8FC1-4261-AC22-CFB4CC38DB50}'
  for view in 32 64; do
    WINEPREFIX=$prefix wine reg delete "$key" "/reg:$view" /f >/dev/null 2>&1
    if WINEPREFIX=$prefix wine reg query "$key" "/reg:$view" >/dev/null 2>&1; then
      echo "could not remove the default video renderer from the $view-bit registry of $prefix"
      return 1
    fi
  done
  WINEPREFIX=$prefix wineserver -w
  touch "$prefix/.telvoro-gdi-renderer"
}

wine_start_servers() {
  local prefix
  for prefix in "$@"; do
    WINEPREFIX=$prefix wineserver -p
    # Start the prefix's services now, detached from our output: a service started by a test
    # program would inherit that program's output pipe and keep it open until wineserver -k.
    WINEPREFIX=$prefix wine cmd /c exit </dev/null >/dev/null 2>&1
    # The same holds for the desktop's process (explorer.exe /desktop): Wine ends it a few
    # seconds after the desktop's last program and starts it again for the next one that needs
    # it, with that program's output, which a test's CTest entry then waits for until the end
    # of the session. A program that waits for input that never comes (its standard input is a
    # FIFO it holds open both ways) keeps the desktop of this start for the whole session; it is
    # a process of the prefix, ended with the others.
    local keep=$prefix/.telvoro-desktop-keeper
    [ -p "$keep" ] || mkfifo "$keep"
    WINEPREFIX=$prefix wine cmd /c pause 0<>"$keep" >/dev/null 2>&1 &
  done
}

# The ids of the prefixes' processes, this shell and its ancestors excepted (they may have been
# started with the same WINEPREFIX). A process whose main thread has ended while others run on
# shows its environment only through those threads.
wine_prefix_pids() {
  local patterns=() prefix
  for prefix in "$@"; do patterns+=(-e "WINEPREFIX=$prefix"); done
  (
    # grep, alone while it reads /proc, must not find itself.
    unset WINEPREFIX
    found=$(grep -lszxF "${patterns[@]}" /proc/[0-9]*/environ /proc/[0-9]*/task/*/environ)
    ours=() pid=$BASHPID
    while [ "${pid:-0}" -gt 1 ]; do
      ours+=(-e "$pid")
      pid=$(awk '/^PPid:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)
    done
    [ -n "$found" ] && cut -d/ -f3 <<<"$found" | sort -un | grep -vxF "${ours[@]}"
  ) || true
}

wine_prefix_processes() {
  local pid command
  for pid in $(wine_prefix_pids "$@"); do
    command=$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline") || continue
    echo "$pid ${command:-[$(cat "/proc/$pid/comm" 2>/dev/null)]}"
  done
}

wine_server_pid() {
  local pid
  for pid in $(wine_prefix_pids "$1"); do
    case $(cat "/proc/$pid/comm" 2>/dev/null) in
      wineserver*) echo "$pid" && return 0 ;;
    esac
  done
}

wine_server_ended() {
  local state
  state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)
  [ -z "$state" ] || [ "$state" = Z ]
}

wine_stop_servers() {
  local prefix pids left
  # A wineserver that is still there ends its programs itself; one that hangs is ended below.
  for prefix in "$@"; do WINEPREFIX=$prefix timeout 30 wineserver -k 2>/dev/null || true; done
  left=$(wine_prefix_processes "$@")
  [ -z "$left" ] && return 0
  echo "== ending what the wineservers left running:"
  echo "$left"
  pids=$(cut -d' ' -f1 <<<"$left")
  # shellcheck disable=SC2086
  kill -KILL $pids 2>/dev/null || true
  for _ in $(seq 100); do
    [ -z "$(wine_prefix_pids "$@")" ] && return 0
    sleep 0.1
  done
  return 0
}
