#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the demo need.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libssl-dev openssl libcpp-httplib-dev tinyproxy nlohmann-json3-dev
  libpcre2-dev libicu-dev
  qt6-base-dev libgl-dev libxkbcommon-dev
  libjpeg62-turbo-dev libpng-dev libgif-dev zlib1g-dev
  gcc-mingw-w64-i686 binutils-mingw-w64-i686 nsis
  g++-mingw-w64-i686-posix libz-mingw-w64-dev googletest dpkg-dev locales
  wine wine32:i386 wine64 fonts-wine
  libxrender1:i386 libxrandr2:i386 libxi6:i386 libxcursor1:i386 libxinerama1:i386
  libxcomposite1:i386 libxfixes3:i386
  clang libclang-rt-14-dev
  xvfb xauth fonts-wqy-zenhei fonts-dejavu-core fontconfig
  dpkg-dev file lintian desktop-file-utils appstream
)
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
# 32-bit Wine needs the i386 architecture; the Windows build's libraries come from Debian's
# source packages, so the source entries are enabled beside the binary ones.
refresh=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
  refresh=1
fi
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $sudo tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      $sudo tee /etc/apt/sources.list.d/debian-src.list >/dev/null
  fi
  refresh=1
fi
if [ "$refresh" -eq 1 ]; then $sudo apt-get update -qq; fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
