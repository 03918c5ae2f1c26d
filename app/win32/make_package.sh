#!/usr/bin/env bash
# make_package.sh OUTDIR VERSION NSI README EXE...: sellmeter-VERSION-win32.zip (the
# executables and the readme in one folder) and sellmeter-VERSION-win32-setup.exe in OUTDIR.
set -euo pipefail
out="$1" version="$2" nsi="$3" readme="$4"
shift 4
name="sellmeter-$version-win32"
stage="$out/$name"
rm -rf "$stage" "$out/$name.zip" "$out/$name-setup.exe"
mkdir -p "$stage"
cp "$@" "$stage/"
# Windows' own tools read the readme as it comes: CRLF lines, UTF-8 with its mark.
printf '\xEF\xBB\xBF' >"$stage/README.txt"
sed 's/$/\r/' "$readme" >>"$stage/README.txt"
(cd "$out" && cmake -E tar cf "$name.zip" --format=zip "$name")
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$out/$name-setup.exe" "$nsi" >/dev/null
echo "$out/$name.zip"
echo "$out/$name-setup.exe"
