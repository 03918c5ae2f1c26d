#!/usr/bin/env bash
# wine-prefix.sh BUILD_DIR: the Wine prefix the Windows tests run in, BUILD_DIR/wineprefix,
# booted once, with Wine's own fonts copied in (Debian's Wine looks for them elsewhere), and
# the zh_CN.UTF-8 locale generated into BUILD_DIR/locale so that Wine's ANSI code page is 936.
set -euo pipefail
build="$(cd "$1" && pwd)"
prefix="$build/wineprefix"
locales="$build/locale"
if [ ! -f "$locales/zh_CN.UTF-8/LC_CTYPE" ]; then
  mkdir -p "$locales"
  # localedef warns about the source and exits 1 while still writing the locale.
  localedef -i zh_CN -f UTF-8 "$locales/zh_CN.UTF-8" >/dev/null 2>&1 || true
  [ -f "$locales/zh_CN.UTF-8/LC_CTYPE" ] || { echo "localedef zh_CN.UTF-8 failed" >&2; exit 1; }
fi
export WINEPREFIX="$prefix" WINEDEBUG=-all LOCPATH="$locales" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/.booted" ]; then
  rm -rf "$prefix"
  wineboot -i >/dev/null 2>&1
  wineserver -w
  mkdir -p "$prefix/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/*.ttf "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true
  touch "$prefix/.booted"
fi
