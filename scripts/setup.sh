#!/usr/bin/env bash
# Installs what the build needs (Debian packages, as root or through sudo),
# then configures and builds everything into build/. Idempotent: with all
# packages present and the build up to date it returns in seconds.
# --packages installs the packages only.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  cmake ninja-build ccache g++ lld pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6svg6 adwaita-icon-theme
  libzip-dev libpcre2-dev zlib1g-dev libssl-dev libcurl4-openssl-dev libjpeg-dev
  libx11-dev libxi-dev libxtst-dev libxres-dev libxcb1-dev libxkbcommon-dev xkb-data
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils x11-xkb-utils xdotool xclip openbox dbus-x11 trayer
  libatspi2.0-dev at-spi2-core
  p7zip-full zip unzip python3 python3-tk python3-gi gir1.2-gtk-3.0 python3-pyftpdlib python3-openssl xdg-utils
  qtkeychain-qt6-dev libldap-dev python3-aiosmtpd openssl slapd ldap-utils
  clang libclang-rt-14-dev
  libcanberra-dev imagemagick
  libfreexl-dev
  appstream desktop-file-utils dpkg-dev lintian
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

[ "${1:-}" = "--packages" ] && exit 0

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build --parallel "$(nproc)"
