#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# As root with apt it installs what is missing; otherwise it lists what is missing.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build ccache pkg-config lld
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-charts-dev qt6-sensors-dev qt6-multimedia-dev qt6-httpserver-dev
  qcoro-qt6-dev libsodium-dev libssh-dev qtkeychain-qt6-dev libarchive-dev
  libgtest-dev libgmock-dev libbenchmark-dev libswe-dev swe-basic-data libsep-dev
  clang libclang-rt-14-dev
  openssh-server openssh-client gnome-keyring dbus dbus-x11 libsecret-tools
  xvfb xauth fonts-dejavu-core openbox x11-utils
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64
  shellcheck
  fonts-symbola fonts-noto-core
  # Chinese, Japanese and Korean in chat and names: the smallest font that draws all three.
  fonts-wqy-microhei
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "install-deps: missing packages: ${missing[*]}" >&2
  echo "install-deps: run this script as root on a Debian system, or install them yourself" >&2
  exit 1
fi
