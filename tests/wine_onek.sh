#!/usr/bin/env bash
# tests/wine_onek.sh hazirla|durdur PREFIX
# A private Wine prefix for the tests of the Windows build, and a wineserver
# kept alive for it so that each start of the .exe costs ~0.1 s, not ~1 s.
set -euo pipefail
export WINEPREFIX=$2 WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
case $1 in
  hazirla)
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
      mkdir -p "$WINEPREFIX"
      wineboot --init >/dev/null 2>&1
      wineserver -w
    fi
    # Persistent, detached from ctest's pipes so that ctest does not wait for
    # it; the prefix's service processes are started here too, on the null
    # device, or the first test under Wine would hand them its output pipes
    # and ctest would wait for them to close.
    setsid wineserver -p </dev/null >/dev/null 2>&1 &
    sleep 0.2
    setsid wine cmd /c exit </dev/null >/dev/null 2>&1
    ;;
  durdur)
    wineserver -k 2>/dev/null || true
    ;;
  *) echo "usage: $0 hazirla|durdur PREFIX" >&2; exit 2 ;;
esac
