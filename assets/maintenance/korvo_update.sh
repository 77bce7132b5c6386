#!/bin/bash
# What the software and firmware updates of the telescope's computer read.
#
#   korvo_update.sh versions   print linguider= and firmware= lines with the installed versions
#
# Installing updates is not done by this script: nothing is downloaded or run from outside.
set -u

TAG="korvo-update"
ROOT="${KORVO_ROOT:-}"

fail() {
    printf '%s: error: %s\n' "$TAG" "$*"
    exit 1
}

version_of() {
    local file="$1"
    if [ -f "$file" ]; then head -n 1 "$file"; else printf 'unknown'; fi
}

verb_versions() {
    printf 'linguider=%s\n' "$(version_of "$ROOT/opt/linguider/VERSION")"
    printf 'firmware=%s\n' "$(version_of "$ROOT/opt/linguider/FIRMWARE_VERSION")"
}

verb="${1:-}"
case "$verb" in
versions) verb_versions ;;
*) fail "unknown verb '$verb'" ;;
esac
exit 0
