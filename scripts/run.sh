#!/usr/bin/env bash
# Installs what is missing, builds and starts Korvo.
#   bash scripts/run.sh                 the application
#   bash scripts/run.sh --simulator     a simulated telescope and the application pointed at it, with
#                                       preferences, a picture folder and a keyring of its own (yours
#                                       are untouched);
#                                       options after --simulator go to the simulator (korvo_simulator --help)
#                                       what you type in this terminal goes to the simulator (status, adjust, ...)
#   bash scripts/run.sh --second-window <folder>   a second user's window on that simulator (the
#                                       --simulator run prints the command)
#   bash scripts/run.sh --simulator-only   the simulator alone: prints its addresses and serves
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null

mode="${1:-}"
if [[ "$mode" != "--simulator" && "$mode" != "--simulator-only" && "$mode" != "--second-window" ]]; then
  cmake --build --preset default --target Korvo app
  exec ./build/default/Korvo "$@"
fi
shift

if [[ "$mode" == "--simulator-only" ]]; then
  cmake --build --preset default --target korvo_simulator
  exec ./build/default/korvo_simulator "$@"
fi

cmake --build --preset default --target Korvo app korvo_simulator

# Starts korvo_simulator with the arguments as a coprocess, shows what it prints until "ready",
# and leaves its output and input on plain descriptors (sim_out, sim_in) and its bus in app_dbus.
start_simulator() {
  coproc SIMULATOR { exec ./build/default/korvo_simulator "$@"; }
  # shellcheck disable=SC2153 # coproc sets it
  simulator_pid=$SIMULATOR_PID
  # A coprocess's own descriptors are not passed on to the helpers started below.
  exec {sim_out}<&"${SIMULATOR[0]}" {sim_in}>&"${SIMULATOR[1]}"
  app_dbus=""
  local line=""
  while IFS= read -r line <&"$sim_out"; do
    echo "simulator: $line"
    [[ "$line" == app_dbus=* ]] && app_dbus="${line#app_dbus=}"
    [[ "$line" == account_url=* ]] && account_url="${line#account_url=}"
    [[ "$line" == "ready" ]] && return 0
  done
  echo "the simulator did not start" >&2
  exit 1
}

# The application in its own preference folder ($1), picture folder ($1/Pictures, named by a
# user-dirs file of its own: the quick-view photos and screenshots land there, not in yours) and
# keyring, with nothing to read.
run_window() {
  mkdir -p "$1/config" "$1/Pictures"
  printf 'XDG_PICTURES_DIR="%s/Pictures"\n' "$1" >"$1/config/user-dirs.dirs"
  if [[ -n "$app_dbus" ]]; then
    XDG_DATA_HOME="$1" XDG_CONFIG_HOME="$1/config" DBUS_SESSION_BUS_ADDRESS="$app_dbus" ./build/default/Korvo </dev/null
  else
    XDG_DATA_HOME="$1" XDG_CONFIG_HOME="$1/config" ./build/default/Korvo </dev/null
  fi
}

helpers=()
trap 'kill "${simulator_pid:-}" "${helpers[@]}" 2>/dev/null || true' EXIT

if [[ "$mode" == "--second-window" ]]; then
  # A second user's window on the simulator a first run started: its own preferences and keyring.
  home="${1:-}"
  [[ -n "$home" && -f "$home/account_url" ]] ||
    { echo "usage: bash scripts/run.sh --second-window <the folder the --simulator run printed>" >&2; exit 2; }
  mapfile -d '' simulator_arguments <"$home/simulator-arguments"
  window="$(mktemp -d "$home/window-XXXXXX")"
  start_simulator --window-for "$(cat "$home/account_url")" --app-preferences "$window/Korvo" "${simulator_arguments[@]}"
  echo "Sign in from the profile as the second account, by default \"visitor\" (password \"dark skies\"), or the administrator, \"admin\" (\"open dome\")."
  run_window "$window"
  exit 0
fi

home="$(mktemp -d -t korvo-simulator-XXXXXX)"
# The second window's helper reads the same options (the site, the accounts).
: >"$home/simulator-arguments"
(($#)) && printf '%s\0' "$@" >"$home/simulator-arguments"
# The application keeps its preferences under $XDG_DATA_HOME/Korvo and its photos under
# Pictures/Korvo, and the telescope's computer its photo folder under telescope/: one folder holds
# what the session left. The simulator keeps
# the application's secure store on a private session bus (app_dbus), so your keyring is untouched.
start_simulator --app-preferences "$home/Korvo" --computer-home "$home/telescope" "$@"
echo "$account_url" >"$home/account_url"
# From here on what the simulator answers is shown, and what you type here goes to it.
while IFS= read -r line; do echo "simulator: $line"; done <&"$sim_out" &
helpers+=($!)
exec {terminal}<&0
while IFS= read -r line; do printf '%s\n' "$line" >&"$sim_in"; done <&"$terminal" &
helpers+=($!)
echo "The connection screen opens on \"Korvo Simulator\"; sign in as \"observer\" with the password \"clear skies\" to take control."
echo "Type simulator commands here (status, adjust, mask on|off). A second user: bash scripts/run.sh --second-window $home"
run_window "$home"
