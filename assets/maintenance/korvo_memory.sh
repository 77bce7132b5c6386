#!/bin/bash
# Lean mode and desktop mode of the telescope's computer.
#
#   korvo_memory.sh lean      no desktop, unused services off (on a Raspberry Pi also the minimum
#                             GPU memory), Lin Guider on a virtual screen; then restart
#   korvo_memory.sh desktop   everything lean turned off back as it was; then restart
#
# What lean changes is recorded in /etc/korvo/lean.saved, so desktop restores exactly that.
set -u

TAG="korvo-memory"
ROOT="${KORVO_ROOT:-}"
STATE_DIR="$ROOT/etc/korvo"
SAVED="$STATE_DIR/lean.saved"
DROPIN_DIR="$ROOT/etc/systemd/system/linguider.service.d"
DROPIN="$DROPIN_DIR/korvo-virtual-screen.conf"
LEAN_SERVICES="bluetooth.service hciuart.service ModemManager.service cups.service cups-browsed.service triggerhappy.service avahi-daemon.service getty@tty1.service"

say() { printf '%s: %s\n' "$TAG" "$*"; }
fail() {
    printf '%s: error: %s\n' "$TAG" "$*"
    exit 1
}

schedule_reboot() {
    if command -v systemd-run >/dev/null 2>&1; then
        systemd-run --on-active=3 --timer-property=AccuracySec=1s systemctl reboot >/dev/null 2>&1 ||
            fail "could not schedule the restart"
    else
        nohup setsid bash -c 'sleep 3; systemctl reboot' >/dev/null 2>&1 &
    fi
    say "restarting in a few seconds"
}

is_raspberry_pi() { grep -aq "Raspberry Pi" "$ROOT/proc/device-tree/model" 2>/dev/null; }

boot_config() {
    local candidate
    for candidate in "$ROOT/boot/firmware/config.txt" "$ROOT/boot/config.txt"; do
        if [ -f "$candidate" ]; then
            printf '%s' "$candidate"
            return 0
        fi
    done
    return 1
}

# Rewrites the gpu_mem line of the boot configuration (removed when VALUE is empty).
set_gpu_mem() {
    local config="$1" value="$2" pending line found=0
    pending="$config.korvo-new"
    {
        while IFS= read -r line || [ -n "$line" ]; do
            case "$line" in
            gpu_mem=*)
                found=1
                [ -n "$value" ] && printf 'gpu_mem=%s\n' "$value"
                ;;
            *) printf '%s\n' "$line" ;;
            esac
        done <"$config"
        if [ "$found" = 0 ] && [ -n "$value" ]; then printf 'gpu_mem=%s\n' "$value"; fi
    } >"$pending" || fail "cannot write $pending"
    mv -f -- "$pending" "$config" || fail "cannot replace $config"
}

saved_value() {
    local key="$1" line
    [ -f "$SAVED" ] || return 0
    while IFS= read -r line; do
        case "$line" in "$key="*) printf '%s' "${line#"$key="}" ;; esac
    done <"$SAVED"
}

verb_lean() {
    mkdir -p "$STATE_DIR" || fail "cannot create $STATE_DIR"
    if [ -f "$SAVED" ]; then
        say "lean mode already set; applying it again"
    else
        local target enabled="" service config gpu=""
        target="$(systemctl get-default 2>/dev/null)"
        for service in $LEAN_SERVICES; do
            if systemctl is-enabled --quiet "$service" 2>/dev/null; then enabled="$enabled $service"; fi
        done
        if is_raspberry_pi && config="$(boot_config)"; then
            gpu="$(grep -m1 '^gpu_mem=' "$config" | cut -d= -f2)"
            printf 'gpu_mem=%s\n' "${gpu:-none}" >>"$SAVED.new"
        fi
        printf 'target=%s\nservices=%s\n' "${target:-graphical.target}" "${enabled# }" >>"$SAVED.new" ||
            fail "cannot record the present settings"
        mv -f -- "$SAVED.new" "$SAVED" || fail "cannot record the present settings"
    fi

    if ! command -v Xvfb >/dev/null 2>&1; then
        say "installing the virtual screen (needs internet the first time)"
        DEBIAN_FRONTEND=noninteractive apt-get install -y xvfb >/dev/null 2>&1 ||
            fail "the virtual screen could not be installed; connect the telescope to the internet first"
    fi
    mkdir -p "$DROPIN_DIR" || fail "cannot create $DROPIN_DIR"
    printf '%s\n' "[Service]" "Environment=DISPLAY=:99" \
        "ExecStartPre=/bin/sh -c 'pgrep -x Xvfb >/dev/null || (Xvfb :99 -screen 0 1024x768x16 >/dev/null 2>&1 &)'" \
        >"$DROPIN" || fail "cannot write $DROPIN"

    local service config
    for service in $(saved_value services); do
        systemctl disable "$service" >/dev/null 2>&1 || say "could not turn $service off"
    done
    systemctl set-default multi-user.target >/dev/null 2>&1 || fail "could not turn the desktop off"
    if is_raspberry_pi && config="$(boot_config)"; then
        set_gpu_mem "$config" 16
        say "GPU memory set to 16 MB"
    fi
    systemctl daemon-reload
    say "lean mode set"
    schedule_reboot
}

verb_desktop() {
    local target services gpu service config
    target="$(saved_value target)"
    services="$(saved_value services)"
    gpu="$(saved_value gpu_mem)"
    systemctl set-default "${target:-graphical.target}" >/dev/null 2>&1 || fail "could not turn the desktop on"
    for service in $services; do
        systemctl enable "$service" >/dev/null 2>&1 || say "could not turn $service on"
    done
    if [ -n "$gpu" ] && config="$(boot_config)"; then
        if [ "$gpu" = "none" ]; then set_gpu_mem "$config" ""; else set_gpu_mem "$config" "$gpu"; fi
    fi
    rm -f -- "$DROPIN" "$SAVED"
    systemctl daemon-reload
    say "desktop mode set"
    schedule_reboot
}

verb="${1:-}"
case "$verb" in
lean) verb_lean ;;
desktop) verb_desktop ;;
*) fail "unknown verb '$verb'" ;;
esac
exit 0
