#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing
# when every one of them is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev xkb-data
  libfreetype-dev libssl-dev libicu-dev openssl ca-certificates
  python3 python3-fonttools python3-fontforge fontforge-nox python3-numpy t1utils opentype-sanitizer locales
  fonts-dejavu-core fonts-dejavu-extra fonts-liberation2 fonts-urw-base35 fonts-noto-cjk
  fonts-noto-core libxml2-utils mold
  afdko-bin psautohint libharfbuzz-bin python3-booleanoperations fonts-lmodern
  fonts-inter-variable fonts-terminus-otb libfontconfig-dev qt6-multimedia-dev ghostscript
  ttfautohint fonts-ebgaramond potrace unicode-data libcups2-dev cups-ipp-utils dbus-daemon osslsigncode gcab
  fonts-wine
  fonts-freefont-ttf fonts-inconsolata fonts-crosextra-carlito fonts-linuxlibertine fonts-cantarell
  qt6-svg-dev xvfb xdotool imagemagick
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi

# The tests check number text under a locale whose decimal separator is a
# comma; make one when the machine has none.
ensure_comma_locale() {
  if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
    $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "warning: could not make the de_DE.UTF-8 locale"
  fi
}

if [ ${#missing[@]} -eq 0 ]; then
  ensure_comma_locale
  exit 0
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
ensure_comma_locale
