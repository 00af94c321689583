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
# The server and Wine's own services outlive this program: they must not
# hold its standard output, or whoever reads it (CTest) waits for them.
quiet() { "$@" </dev/null >/dev/null 2>&1 9>&-; }
{
  flock 9
  # A server that stays a while after its last program, started before
  # wineboot, so that no program waits for one to start or time out.
  if quiet "$server_bin" -p30; then
    # A new server (the call fails when one runs already): Wine's own
    # services start with the first program and would inherit its standard
    # output, so a quiet program starts them first.
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      quiet "$wine_bin" wineboot -i || true
    else
      quiet "$wine_bin" cmd.exe /c exit || true
    fi
  fi
} 9>"$WINEPREFIX.lock"

# A test program's listing (CTest asks for it before the tests) does nothing
# else, so it is asked again when Wine's own exit fails now and then (the
# Linux loader's "Inconsistency detected by ld.so" after the program ended).
for arg in "$@"; do
  if [ "$arg" = --gtest_list_tests ]; then
    status=0
    for _ in 1 2 3; do
      status=0
      listing=$("$wine_bin" "$@") || status=$?
      if [ "$status" -eq 0 ]; then
        printf '%s\n' "$listing"
        exit 0
      fi
    done
    exit "$status"
  fi
done

exec "$wine_bin" "$@"
