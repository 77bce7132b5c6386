#!/bin/bash
# Switches the telescope's computer between its own Wi-Fi access point and a home network, and
# changes the access point's name and passphrase.
#
#   korvo_network.sh install            prepare the switching (any number of times)
#   korvo_network.sh ap                 become the access point again, then restart
#   korvo_network.sh home [FILE]        join the network of FILE (SSID line, password line), or the one
#                                       saved before, then restart
#   korvo_network.sh apcreds FILE       set the access point's SSID and passphrase from FILE
#   korvo_network.sh fallback           at boot: back to the access point when the home network fails
#
# Values from FILE are data only: they are read line by line and written out with printf, never
# passed through sed, eval or an unquoted expansion. Every verb ends with status 0 on success and
# prints "korvo-network: error: <reason>" as its last error line otherwise.
set -u

TAG="korvo-network"
AP_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="${KORVO_ROOT:-}"
STATE_DIR="$ROOT/etc/korvo"
MODE_FILE="$STATE_DIR/network_mode"
HOSTAPD_CONF="$ROOT/etc/hostapd/hostapd.conf"
UNIT_FILE="$ROOT/etc/systemd/system/korvo-network-fallback.service"
FALLBACK_SECONDS="${KORVO_FALLBACK_SECONDS:-120}"

say() { printf '%s: %s\n' "$TAG" "$*"; }
fail() {
    printf '%s: error: %s\n' "$TAG" "$*"
    exit 1
}

# Restarts the computer a little later, outside this SSH session, so the command can still answer.
schedule_reboot() {
    if command -v systemd-run >/dev/null 2>&1; then
        systemd-run --on-active=3 --timer-property=AccuracySec=1s systemctl reboot >/dev/null 2>&1 ||
            fail "could not schedule the restart"
    else
        nohup setsid bash -c 'sleep 3; systemctl reboot' >/dev/null 2>&1 &
    fi
    say "restarting in a few seconds"
}

# Reads the two lines of FILE into the globals first_line and second_line.
read_pair() {
    local file="$1"
    [ -f "$file" ] || fail "file $file is missing"
    first_line=""
    second_line=""
    {
        IFS= read -r first_line || true
        IFS= read -r second_line || true
    } <"$file"
}

utf8_bytes() { printf '%s' "$1" | LC_ALL=C wc -c | tr -d ' '; }

check_ssid() {
    local ssid="$1" bytes
    bytes="$(utf8_bytes "$ssid")"
    if [ "$bytes" -lt 1 ] || [ "$bytes" -gt 32 ]; then fail "the network name must be 1-32 bytes"; fi
    if printf '%s' "$ssid" | LC_ALL=C grep -q '[[:cntrl:]]'; then
        fail "the network name holds control characters"
    fi
}

verb_install() {
    command -v systemctl >/dev/null 2>&1 || fail "systemctl not found"
    command -v hostapd >/dev/null 2>&1 || fail "hostapd is not installed"
    mkdir -p "$STATE_DIR" "$(dirname "$UNIT_FILE")" || fail "cannot create $STATE_DIR"
    [ -f "$MODE_FILE" ] || printf 'ap\n' >"$MODE_FILE"
    printf '%s\n' \
        "[Unit]" \
        "Description=Korvo: back to the access point when the home network cannot be joined" \
        "After=network-online.target" \
        "" \
        "[Service]" \
        "Type=oneshot" \
        "ExecStart=/bin/bash $AP_DIR/korvo_network.sh fallback" \
        "" \
        "[Install]" \
        "WantedBy=multi-user.target" >"$UNIT_FILE" || fail "cannot write $UNIT_FILE"
    systemctl daemon-reload || fail "systemctl daemon-reload failed"
    systemctl enable korvo-network-fallback.service >/dev/null 2>&1 || fail "cannot enable the fallback service"
    say "network switching installed"
}

verb_ap() {
    mkdir -p "$STATE_DIR" || fail "cannot create $STATE_DIR"
    printf 'ap\n' >"$MODE_FILE" || fail "cannot write $MODE_FILE"
    systemctl unmask hostapd.service >/dev/null 2>&1
    systemctl enable hostapd.service >/dev/null 2>&1 || fail "cannot enable hostapd"
    say "access point mode set"
    schedule_reboot
}

# Switches to the home network saved before.
join_saved_home() {
    command -v nmcli >/dev/null 2>&1 || fail "NetworkManager (nmcli) is not installed"
    nmcli connection show korvo-home >/dev/null 2>&1 || fail "no home network saved yet; use Join Home Wi-Fi"
    mkdir -p "$STATE_DIR" || fail "cannot create $STATE_DIR"
    printf 'home\n' >"$MODE_FILE" || fail "cannot write $MODE_FILE"
    systemctl disable hostapd.service >/dev/null 2>&1 || fail "cannot disable hostapd"
    systemctl enable korvo-network-fallback.service >/dev/null 2>&1 || fail "the fallback service is not installed"
    say "home network mode set"
    schedule_reboot
}

verb_home() {
    local file="${1:-}"
    if [ -z "$file" ]; then
        join_saved_home
        return
    fi
    read_pair "$file"
    local ssid="$first_line" password="$second_line"
    check_ssid "$ssid"
    if [ -n "$password" ]; then
        local length=${#password}
        if [ "$length" -lt 8 ] || [ "$length" -gt 63 ]; then fail "the Wi-Fi password must be 8-63 characters"; fi
    fi
    command -v nmcli >/dev/null 2>&1 || fail "NetworkManager (nmcli) is not installed"
    nmcli connection delete korvo-home >/dev/null 2>&1
    if [ -n "$password" ]; then
        nmcli connection add type wifi con-name korvo-home ifname wlan0 ssid "$ssid" \
            wifi-sec.key-mgmt wpa-psk wifi-sec.psk "$password" connection.autoconnect yes >/dev/null ||
            fail "could not save the home network"
    else
        nmcli connection add type wifi con-name korvo-home ifname wlan0 ssid "$ssid" \
            connection.autoconnect yes >/dev/null || fail "could not save the home network"
    fi
    say "home network saved"
    join_saved_home
}

verb_apcreds() {
    local file="${1:-}"
    [ -n "$file" ] || fail "no credentials file given"
    read_pair "$file"
    local ssid="$first_line" passphrase="$second_line"
    rm -f -- "$file"
    check_ssid "$ssid"
    local length=${#passphrase}
    if [ "$length" -lt 8 ] || [ "$length" -gt 63 ]; then fail "the passphrase must be 8-63 characters"; fi
    if printf '%s' "$passphrase" | LC_ALL=C grep -q '[^ -~]'; then
        fail "the passphrase must be printable ASCII"
    fi
    [ -f "$HOSTAPD_CONF" ] || fail "$HOSTAPD_CONF is missing"

    local pending="$HOSTAPD_CONF.korvo-new" line wrote_ssid=0 wrote_passphrase=0
    (
        umask 077
        while IFS= read -r line || [ -n "$line" ]; do
            case "$line" in
            ssid=*)
                printf 'ssid=%s\n' "$ssid"
                wrote_ssid=1
                ;;
            wpa_passphrase=*)
                printf 'wpa_passphrase=%s\n' "$passphrase"
                wrote_passphrase=1
                ;;
            *) printf '%s\n' "$line" ;;
            esac
        done <"$HOSTAPD_CONF"
        [ "$wrote_ssid" = 1 ] || printf 'ssid=%s\n' "$ssid"
        [ "$wrote_passphrase" = 1 ] || printf 'wpa_passphrase=%s\n' "$passphrase"
    ) >"$pending" || fail "cannot write $pending"
    mv -f -- "$pending" "$HOSTAPD_CONF" || fail "cannot replace $HOSTAPD_CONF"
    say "access point credentials written"
}

home_network_up() {
    [ "$(nmcli -t -f GENERAL.STATE connection show korvo-home 2>/dev/null | cut -d: -f2)" = "activated" ]
}

verb_fallback() {
    [ "$(cat "$MODE_FILE" 2>/dev/null)" = "home" ] || exit 0
    local waited=0
    while [ "$waited" -lt "$FALLBACK_SECONDS" ]; do
        if home_network_up; then
            say "home network joined"
            exit 0
        fi
        sleep 5
        waited=$((waited + 5))
    done
    say "home network not joined, back to the access point"
    printf 'ap\n' >"$MODE_FILE"
    nmcli connection down korvo-home >/dev/null 2>&1
    systemctl enable hostapd.service >/dev/null 2>&1
    systemctl start hostapd.service || fail "hostapd did not start"
}

verb="${1:-}"
[ $# -gt 0 ] && shift
case "$verb" in
install) verb_install ;;
ap) verb_ap ;;
home) verb_home "$@" ;;
apcreds) verb_apcreds "$@" ;;
fallback) verb_fallback ;;
*) fail "unknown verb '$verb'" ;;
esac
exit 0
