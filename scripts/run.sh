#!/usr/bin/env bash
# Installs what is missing, builds and starts Korvo.
#   bash scripts/run.sh                 the application
#   bash scripts/run.sh --simulator     a simulated telescope and the application pointed at it, with
#                                       preferences and a keyring of its own (yours are untouched);
#                                       options after --simulator go to the simulator (korvo_simulator --help)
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
# The application keeps its preferences under $XDG_DATA_HOME/Korvo, and the telescope's computer
# its photo folder under telescope/: one folder holds what the session left. The simulator keeps
# the application's secure store on a private session bus (app_dbus), so your keyring is untouched.
coproc SIMULATOR { exec ./build/default/korvo_simulator --app-preferences "$home/Korvo" --computer-home "$home/telescope" "$@"; }
# shellcheck disable=SC2153 # coproc sets it
simulator_pid=$SIMULATOR_PID
trap 'kill "$simulator_pid" 2>/dev/null || true' EXIT
app_dbus=""
while IFS= read -r line <&"${SIMULATOR[0]}"; do
  echo "simulator: $line"
  [[ "$line" == app_dbus=* ]] && app_dbus="${line#app_dbus=}"
  [[ "$line" == "ready" ]] && break
done
[[ "${line:-}" == "ready" ]] || { echo "the simulator did not start" >&2; exit 1; }
echo "The connection screen opens on \"Korvo Simulator\"; sign in as \"observer\" with the password \"clear skies\" to take control."
if [[ -n "$app_dbus" ]]; then
  XDG_DATA_HOME="$home" DBUS_SESSION_BUS_ADDRESS="$app_dbus" ./build/default/Korvo
else
  XDG_DATA_HOME="$home" ./build/default/Korvo
fi
