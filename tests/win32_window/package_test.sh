#!/usr/bin/env bash
# package_test.sh OBJDUMP ZIP SETUP EXE...: every executable imports only DLLs that every
# Windows has; the zip holds the executables and the readme; the installer installs silently
# under Wine with its Start-menu entry and uninstaller, and the uninstaller removes it all.
set -euo pipefail
objdump="$1" zip="$2" setup="$3"
shift 3
fail() { echo "FAIL: $*" >&2; exit 1; }

# Load-time imports; WinHTTP, WinInet and COM's components are bound by name at run time.
allowed=" kernel32.dll user32.dll gdi32.dll comctl32.dll msvcrt.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll ws2_32.dll "
for exe in "$@"; do
  dlls="$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')"
  [ -n "$dlls" ] || fail "$exe lists no imports"
  for dll in $dlls; do
    case "$allowed" in *" $dll "*) ;; *) fail "$(basename "$exe") imports $dll" ;; esac
  done
  echo "$(basename "$exe"): $(echo $dlls)"
done

listing="$(cmake -E tar tf "$zip")"
name="$(basename "$zip" .zip)"
for file in sellmeter.exe sellmeter-query.exe sellmeter-screenshot.exe README.txt; do
  grep -qx "$name/$file" <<<"$listing" || fail "$file missing from $(basename "$zip")"
done

drive="$WINEPREFIX/drive_c"
target="SellmeterInstallTest"
rm -rf "${drive:?}/$target"
wine "$setup" /S "/D=C:\\$target"
for file in sellmeter.exe sellmeter-query.exe sellmeter-screenshot.exe README.txt Uninstall.exe; do
  [ -f "$drive/$target/$file" ] || fail "the installer left no $file"
done
shortcut="$(find "$drive" -path '*Start Menu/Programs/Sellmeter/Sellmeter.lnk' | head -n 1)"
[ -n "$shortcut" ] || fail "the installer made no Start-menu entry"

# The uninstaller copies itself away and runs from there: wait for it to finish.
wine "C:\\$target\\Uninstall.exe" /S
for _ in $(seq 1 300); do
  [ -e "$drive/$target" ] || [ -e "$shortcut" ] || break
  sleep 0.1
done
[ ! -e "$drive/$target" ] || fail "the uninstaller left $target: $(ls "$drive/$target")"
[ ! -e "$shortcut" ] || fail "the uninstaller left the Start-menu entry"
echo "installed and uninstalled"
