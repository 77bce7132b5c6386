#!/usr/bin/env bash
# Installs what is missing, builds and starts Korvo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target Korvo app
exec ./build/default/Korvo "$@"
