#!/usr/bin/env bash
# Runs a Windows program under Wine, headless, in the build folder's own
# Wine prefix (made on first use, under a lock, so that parallel tests share
# one). CMake's CMAKE_CROSSCOMPILING_EMULATOR for the Windows build.
#   WINEPREFIX (default: <this build>/wine) can name another prefix.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
export WINEPREFIX
export WINEDEBUG=-all
# No debugger, no Mono or Gecko installer, no window.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}"
unset DISPLAY WAYLAND_DISPLAY

wine_bin=$(command -v wine || echo /usr/lib/wine/wine64)
server_bin=$(command -v wineserver || echo /usr/lib/wine/wineserver64)

mkdir -p "$WINEPREFIX"
{
  flock 9
  # A server that stays a while after its last program, started before
  # wineboot, so that no program waits for one to start or time out.
  "$server_bin" -p30
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine_bin" wineboot -i >/dev/null 2>&1 || true
    "$server_bin" -w || true
    "$server_bin" -p30
  fi
} 9>"$WINEPREFIX.lock"

exec "$wine_bin" "$@"
