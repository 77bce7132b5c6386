#!/bin/bash
# The telescope's online link: attaches this computer to the account server's relay as the setup
# named in the link file, so the app reaches it from anywhere.
#
#   korvo_link.sh status           print setup=, online= and copied= lines
#   korvo_link.sh off-tunnel       stop a running link, so it can be replaced
#   korvo_link.sh install SERVER   with the link file in place, install and start the link
#   korvo_link.sh run              the link itself (started by its service)
#
# The link file (~/korvo/link.conf) holds the lines server=, setup= and token=; it is read as data
# and never sourced. The relay connection itself is made by the device's relay client,
# korvo-relay-client, which this script starts with the link file.
set -u

TAG="korvo-link"
AP_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
KORVO_HOME="${AP_DIR%/*}"
ROOT="${KORVO_ROOT:-}"
KORVO_DIR="$KORVO_HOME/korvo"
LINK_FILE="$KORVO_DIR/link.conf"
STATE_FILE="$KORVO_DIR/link.state"
MACHINE_FILE="$KORVO_DIR/link.machine"
APP_KEY="$KORVO_HOME/.ssh/korvo_app"
UNIT_FILE="$ROOT/etc/systemd/system/korvo-link.service"
WAIT_SECONDS="${KORVO_LINK_WAIT_SECONDS:-60}"
LOGIN_USER="${KORVO_LOGIN_USER:-pi}"

say() { printf '%s: %s\n' "$TAG" "$*"; }
fail() {
    printf '%s: error: %s\n' "$TAG" "$*"
    exit 1
}

# The value of KEY in FILE: the rest of its first "KEY=" line.
value_of() {
    local key="$1" file="$2" line
    [ -f "$file" ] || return 0
    while IFS= read -r line || [ -n "$line" ]; do
        case "$line" in
        "$key="*)
            printf '%s' "${line#"$key="}"
            return 0
            ;;
        esac
    done <"$file"
}

machine_id() { cat "$ROOT/etc/machine-id" 2>/dev/null; }

valid_server() {
    printf '%s' "$1" | grep -Eq '^https?://[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]{1,5})?(/[A-Za-z0-9._~%/-]*)?$'
}

verb_status() {
    local setup online="no" copied="no" recorded
    setup="$(value_of setup "$LINK_FILE")"
    printf 'setup=%s\n' "$setup"
    if [ "$(value_of online "$STATE_FILE")" = "yes" ] && systemctl is-active --quiet korvo-link.service; then
        online="yes"
    fi
    printf 'online=%s\n' "$online"
    recorded="$(cat "$MACHINE_FILE" 2>/dev/null)"
    if [ -n "$setup" ] && [ -n "$recorded" ] && [ "$recorded" != "$(machine_id)" ]; then
        copied="yes"
    fi
    printf 'copied=%s\n' "$copied"
}

verb_off_tunnel() {
    if systemctl is-active --quiet korvo-link.service; then
        systemctl stop korvo-link.service || fail "could not stop the running link"
        say "running link stopped"
    else
        say "no link running"
    fi
}

# The key the app logs in with when it reaches this computer online.
ensure_app_key() {
    local ssh_dir="$KORVO_HOME/.ssh"
    mkdir -p "$ssh_dir" || fail "cannot create $ssh_dir"
    chmod 700 "$ssh_dir" || fail "cannot protect $ssh_dir"
    if [ ! -f "$APP_KEY" ]; then
        ssh-keygen -q -t ed25519 -N "" -C "korvo-app" -f "$APP_KEY" >/dev/null || fail "could not make the app key"
    fi
    local public
    public="$(cat "$APP_KEY.pub")" || fail "the app key has no public half"
    touch "$ssh_dir/authorized_keys" || fail "cannot write authorized_keys"
    chmod 600 "$ssh_dir/authorized_keys" || fail "cannot protect authorized_keys"
    grep -qxF -- "$public" "$ssh_dir/authorized_keys" || printf '%s\n' "$public" >>"$ssh_dir/authorized_keys"
    chown -R "$LOGIN_USER": "$ssh_dir" 2>/dev/null || true
}

verb_install() {
    local server="${1:-}"
    valid_server "$server" || fail "the account server address is not a valid http or https address"
    [ -f "$LINK_FILE" ] || fail "the link file $LINK_FILE is missing"
    chmod 600 "$LINK_FILE"
    [ "$(value_of server "$LINK_FILE")" = "$server" ] || fail "the link file names another account server"
    [ -n "$(value_of setup "$LINK_FILE")" ] || fail "the link file has no setup"
    [ -n "$(value_of token "$LINK_FILE")" ] || fail "the link file has no token"

    ensure_app_key
    machine_id >"$MACHINE_FILE"
    rm -f -- "$STATE_FILE"
    mkdir -p "$(dirname "$UNIT_FILE")" || fail "cannot create the service folder"
    printf '%s\n' \
        "[Unit]" \
        "Description=Korvo online link" \
        "After=network-online.target" \
        "Wants=network-online.target" \
        "" \
        "[Service]" \
        "ExecStart=/bin/bash $AP_DIR/korvo_link.sh run" \
        "Restart=always" \
        "RestartSec=20" \
        "" \
        "[Install]" \
        "WantedBy=multi-user.target" >"$UNIT_FILE" || fail "cannot write $UNIT_FILE"
    systemctl daemon-reload || fail "systemctl daemon-reload failed"
    systemctl enable korvo-link.service >/dev/null 2>&1 || fail "cannot enable the link service"
    systemctl restart korvo-link.service || fail "the link service did not start"
    say "link installed for setup $(value_of setup "$LINK_FILE")"

    local waited=0
    while [ "$waited" -lt "$WAIT_SECONDS" ]; do
        if [ "$(value_of online "$STATE_FILE")" = "yes" ]; then
            printf 'online=yes\n'
            return 0
        fi
        sleep 2
        waited=$((waited + 2))
    done
    local problem
    problem="$(value_of problem "$STATE_FILE")"
    printf 'online=no\n'
    [ -n "$problem" ] && printf 'problem=%s\n' "$problem"
    return 0
}

verb_run() {
    [ -f "$LINK_FILE" ] || {
        printf 'online=no\nproblem=no link file\n' >"$STATE_FILE"
        fail "the link file is missing"
    }
    if ! command -v korvo-relay-client >/dev/null 2>&1; then
        printf 'online=no\nproblem=the relay client korvo-relay-client is not installed\n' >"$STATE_FILE"
        fail "korvo-relay-client is not installed"
    fi
    exec korvo-relay-client --config "$LINK_FILE" --state "$STATE_FILE"
}

verb="${1:-}"
[ $# -gt 0 ] && shift
case "$verb" in
status) verb_status ;;
off-tunnel) verb_off_tunnel ;;
install) verb_install "$@" ;;
run) verb_run ;;
*) fail "unknown verb '$verb'" ;;
esac
exit 0
