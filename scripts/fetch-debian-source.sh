#!/usr/bin/env bash
# fetch-debian-source.sh PACKAGE DIR: Debian's source package of PACKAGE, unpacked in DIR.
# The newest version's source can be missing from the archive for a while after a security
# update; the release's source is then taken.
set -euo pipefail
package="$1"
dir="$2"
mkdir -p "$dir"
cd "$dir"
if ! apt-get source --download-only -qq "$package" >/dev/null 2>&1; then
  rm -f ./*.dsc ./*.diff.gz ./*.debian.tar.* ./*.orig.tar.*
  release="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  apt-get source --download-only -qq -t "$release" "$package" >/dev/null
fi
dsc="$(ls ./*.dsc | head -n 1)"
dpkg-source --no-check -x "$dsc" >/dev/null
