#!/usr/bin/env bash
# tests/fikstur/wine_onek.sh hazirla|durdur
# A private Wine prefix for the tests of the Windows build, and a wineserver
# kept alive for it so that each start of the .exe costs ~0.1 s, not ~1 s.
set -euo pipefail
# The prefix and the rest of Wine's environment come from the test table
# (cmake/testler.cmake), which hands the same to every test of the .exe.
: "${WINEPREFIX:?WINEPREFIX names the test prefix}"
unset DISPLAY
# Wine copies the CUPS queues into the prefix's registry when a process loads
# winspool.drv while no other process has it loaded. A prefix made while
# cupsd did not answer has none, and the first test process to load winspool
# would add them in the middle of its run (loading more of Wine's spooler
# than a printing process does). Load it here, once per start, and see every
# queue that CUPS lists arrive.
yazicilari_esitle() {
  local kuyruklar eksik anahtar='HKLM\System\CurrentControlSet\Control\Print\Printers'
  kuyruklar=$(lpstat -e 2>/dev/null || true)
  if [[ -z $kuyruklar ]]; then
    echo "wine_onek: CUPS lists no queue (CUPS_SERVER=${CUPS_SERVER:-unset})" >&2
    exit 1
  fi
  for _ in $(seq 20); do
    # Any entry point name loads the library; this one does not exist, so
    # rundll32 only loads it and ends.
    wine rundll32 winspool.drv,Yukle </dev/null >/dev/null 2>&1 || true
    local kayitli
    kayitli=$(wine reg query "$anahtar" 2>/dev/null | tr -d '\r')
    eksik=()
    for k in $kuyruklar; do
      grep -qxF "HKEY_LOCAL_MACHINE${anahtar#HKLM}\\$k" <<<"$kayitli" || eksik+=("$k")
    done
    ((${#eksik[@]} == 0)) && return 0
    sleep 1
  done
  echo "wine_onek: Wine does not see the CUPS queues ${eksik[*]} (CUPS_SERVER=${CUPS_SERVER:-unset})" >&2
  exit 1
}

case $1 in
  hazirla)
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
      mkdir -p "$WINEPREFIX"
      wineboot --init >/dev/null 2>&1
      wineserver -w
    fi
    # No X display here: without Wine's null graphics driver no window can
    # be created, and the agent's hidden window (the one an installer asks
    # to close) would be missing. The setting must be in place before the
    # server's session makes its desktop: a desktop made without it stays
    # without a driver until the server ends, hence the wait.
    if ! grep -qxF '"Graphics"="null"' "$WINEPREFIX/user.reg"; then
      wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
      wineserver -w
    fi
    # Persistent, detached from ctest's pipes so that ctest does not wait for
    # it; the prefix's service processes are started here too, on the null
    # device, or the first test under Wine would hand them its output pipes
    # and ctest would wait for them to close.
    setsid wineserver -p </dev/null >/dev/null 2>&1 &
    sleep 0.2
    setsid wine cmd /c exit </dev/null >/dev/null 2>&1
    yazicilari_esitle
    ;;
  durdur)
    wineserver -k 2>/dev/null || true
    ;;
  *) echo "usage: $0 hazirla|durdur PREFIX" >&2; exit 2 ;;
esac
