#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
# KORVO_PRESET=asan runs it under AddressSanitizer and UndefinedBehaviorSanitizer. Then the fuzz
# targets run over their corpus and a short while more (scripts/fuzz.sh; KORVO_FUZZ=0 skips them).
# The Windows host is cross-built and tested under Wine after the Linux suite (scripts/test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${KORVO_PRESET:-default}"
bash scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/korvo-ccache}"
cmake --preset "$preset"
cmake --build --preset "$preset"
jobs="$(nproc)"
ctest --preset "$preset" -j "$jobs" --timeout 300
# The Windows host, cross-built and run under Wine (KORVO_WINDOWS=0 skips it).
if [ "${KORVO_WINDOWS:-1}" != "0" ]; then
  bash scripts/test-windows.sh
fi
if [ "${KORVO_FUZZ:-1}" != "0" ]; then
  bash scripts/fuzz.sh
fi
