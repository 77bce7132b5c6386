#!/usr/bin/env bash
# Cross-builds the Windows host (the windows preset: mingw-w64) and runs its test program under
# Wine on a virtual X display. The test program prints one line per test and "N passed, N failed";
# a failed test fails this script. Arguments go to the test program (a part of a test name runs
# only the tests whose names hold it).
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/korvo-ccache}"
cmake --preset windows
cmake --build --preset windows

# Debian's wine64 package installs its loader outside PATH.
wine="$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)"
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver64)"
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="$PWD/build/windows/wineprefix"
# Wine's first start builds its prefix (some 25 s); it is kept in the build folder for later runs.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "test-windows: preparing the Wine prefix"
  xvfb-run -a "$wine" wineboot --init >/dev/null 2>&1
  "$wineserver" -w
fi
# A screen large enough for the window at 175 % (2240 x 1260), so nothing clamps it.
status=0
xvfb-run -a -s "-screen 0 2560x1600x24" "$wine" build/windows/korvo_host_tests.exe "$@" || status=$?
"$wineserver" -k >/dev/null 2>&1 || true
exit "$status"
