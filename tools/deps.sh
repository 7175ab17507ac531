#!/usr/bin/env bash
# Installs the Debian 12 packages the client needs. "build" installs what
# building and running needs; "test" adds the tools the test suite drives.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

BUILD_PKGS=(
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libdbus-1-dev
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libsodium-dev
  libbrotli-dev brotli libarchive-dev libmanette-0.2-dev
  minisign ccache librsvg2-common python3 gettext
)
TEST_PKGS=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dbus dbus-daemon dbus-x11 x11-utils xdotool
  openssl ca-certificates minisign rpm dpkg-dev file python3
  desktop-file-utils appstream rpm2cpio cpio
  imagemagick webkit2gtk-driver weston jwm clang-16 libclang-rt-16-dev
  pulseaudio gstreamer1.0-plugins-good at-spi2-core libatspi2.0-dev
  gsettings-desktop-schemas glib-networking dconf-gsettings-backend dconf-service libglib2.0-bin
  locales umockdev libumockdev-dev flatpak-builder
)

want=("${BUILD_PKGS[@]}")
if [ "${1:-build}" = "test" ]; then want+=("${TEST_PKGS[@]}"); fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
