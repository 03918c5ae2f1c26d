#!/usr/bin/env bash
# `cmake --install` of a build into a scratch prefix: exactly the files of install_manifest.txt,
# and every installed program answers --help (stdout, 0), --version (the project's version, 0)
# and an unknown option (usage on stderr, 2).
#   check_install.sh BUILD_DIR VERSION
set -euo pipefail
build="$1"
version="$2"
here="$(cd "$(dirname "$0")" && pwd)"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
diff -u "$here/install_manifest.txt" <(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)

for program in sellmeter sellmeter-query sellmeter-service sellmeter-pe; do
  exe="$prefix/bin/$program"
  [ -x "$exe" ] || { echo "$program is not executable" >&2; exit 1; }
  out="$("$exe" --version)"
  [ "$out" = "$program $version" ] || { echo "$program --version: '$out'" >&2; exit 1; }
  help="$("$exe" --help 2>"$prefix/err")"
  [[ "$help" == "usage: $program"* ]] || { echo "$program --help: '$help'" >&2; exit 1; }
  [ ! -s "$prefix/err" ] || { echo "$program --help wrote on stderr" >&2; exit 1; }
  status=0
  "$exe" --no-such-option >/dev/null 2>"$prefix/err" || status=$?
  [ "$status" -eq 2 ] || { echo "$program --no-such-option: exit $status" >&2; exit 1; }
  grep -q "usage: $program" "$prefix/err" || { echo "$program: no usage for a bad option" >&2; exit 1; }
  page="$prefix/share/man/man1/$program.1.gz"
  gzip -dc "$page" | grep -q "^\.TH ${program^^} 1 \"\" \"Sellmeter $version\"" ||
    { echo "$page: no title line with the version" >&2; exit 1; }
  gzip -dc "$page" | grep -q "^\.SH EXIT STATUS" || { echo "$page: no exit status" >&2; exit 1; }
done

# The desktop entry starts an installed program and names an installed icon.
entry="$prefix/share/applications/org.sellmeter.Sellmeter.desktop"
exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")"
icon_name="$(sed -n 's/^Icon=//p' "$entry")"
[ -x "$prefix/bin/$exec_name" ] || { echo "Exec=$exec_name is not installed" >&2; exit 1; }
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon_name.svg" ] || { echo "no icon $icon_name" >&2; exit 1; }
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/org.sellmeter.Sellmeter.metainfo.xml" ||
  { echo "the metadata's release is not $version" >&2; exit 1; }
echo "install layout ok: $(wc -l < "$here/install_manifest.txt") files"
