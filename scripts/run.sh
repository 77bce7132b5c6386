#!/usr/bin/env bash
# Installs what is missing, builds and starts Korvo.
#   bash scripts/run.sh                 the application
#   bash scripts/run.sh --simulator     a simulated telescope and the application pointed at it, with
#                                       preferences of its own (yours are untouched); options after
#                                       --simulator go to the simulator (korvo_simulator --help)
#   bash scripts/run.sh --simulator-only   the simulator alone: prints its addresses and serves
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null

mode="${1:-}"
if [[ "$mode" != "--simulator" && "$mode" != "--simulator-only" ]]; then
  cmake --build --preset default --target Korvo app
  exec ./build/default/Korvo "$@"
fi
shift

if [[ "$mode" == "--simulator-only" ]]; then
  cmake --build --preset default --target korvo_simulator
  exec ./build/default/korvo_simulator "$@"
fi

cmake --build --preset default --target Korvo app korvo_simulator
home="$(mktemp -d -t korvo-simulator-XXXXXX)"
# The application keeps its preferences under $XDG_DATA_HOME/Korvo.
# Its captures go beside them, so one folder holds what the session left.
coproc SIMULATOR { exec ./build/default/korvo_simulator --app-preferences "$home/Korvo" --capture-folder "$home/captures" "$@"; }
# shellcheck disable=SC2153 # coproc sets it
simulator_pid=$SIMULATOR_PID
trap 'kill "$simulator_pid" 2>/dev/null || true' EXIT
while IFS= read -r line <&"${SIMULATOR[0]}"; do
  echo "simulator: $line"
  [[ "$line" == "ready" ]] && break
done
[[ "${line:-}" == "ready" ]] || { echo "the simulator did not start" >&2; exit 1; }
echo "Choose \"Korvo Simulator\" on the connection screen; sign in as \"observer\" with the password \"clear skies\"."
XDG_DATA_HOME="$home" ./build/default/Korvo
