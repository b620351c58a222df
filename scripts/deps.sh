#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing
# when every one of them is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev xkb-data
  libfreetype-dev libssl-dev
  python3 python3-fonttools t1utils
  fonts-dejavu-core fonts-liberation2 fonts-urw-base35 fonts-noto-cjk
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
