#!/usr/bin/env bash
# Makes the Debian package of a build with CPack (into BUILD_DIR/package) and checks it: lintian
# finds no error, it holds exactly the files of install_manifest.txt below /usr, its
# dependencies (computed from the programs) name the libraries the programs link and are
# installed here; installed into a scratch root with dpkg, its sellmeter-query answers
# --version and queries its sellmeter-service; then it is removed again.
#   check_package.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
fail() { echo "package: $*" >&2; exit 1; }

rm -rf "$build/package"
(cd "$build" && cpack -G DEB >/dev/null 2>&1) || fail "cpack failed"
deb="$build/package/sellmeter_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb"

lintian --fail-on error "$deb" 2>&1 | grep -v "^running with root privileges" || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports errors"

diff -u <(sed 's|^|./usr/|' "$here/install_manifest.txt") \
        <(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | LC_ALL=C sort) ||
  fail "the package's files differ from install_manifest.txt"

depends="$(dpkg-deb -f "$deb" Depends)"
names="$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (|].*//' | sort -u)"
for library in libc6 'libstdc\+\+6' libqt6widgets6 libcurl4 'libpcre2-[0-9]+-0' 'libicu[0-9]+' libjpeg62-turbo \
               libpng16-16 'libgif[0-9]+'; do
  grep -Eqx "$library" <<<"$names" || fail "Depends lacks $library: $depends"
done
# Satisfied on this machine, versions included (dpkg-checkbuilddeps reads a control file).
printf 'Source: sellmeter\n\nPackage: sellmeter\nArchitecture: any\n' >"$build/package/control"
dpkg-checkbuilddeps -d "$depends" "$build/package/control" || fail "Depends are not met here: $depends"

root="$(mktemp -d)"
service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap cleanup EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: > "$root/var/lib/dpkg/status"
# The scratch root holds no libraries: the programs run on the ones of this machine.
dpkg_root=(dpkg --root="$root" --force-not-root --force-depends --log=/dev/null)
"${dpkg_root[@]}" --install "$deb" >"$root/dpkg.log" 2>&1 || { cat "$root/dpkg.log" >&2; fail "dpkg --install failed"; }
"${dpkg_root[@]}" -s sellmeter | grep -q "^Status: install ok installed" || fail "not installed"

[ "$("$root/usr/bin/sellmeter-query" --version)" = "sellmeter-query $version" ] || fail "sellmeter-query --version"
"$root/usr/bin/sellmeter-service" --port 0 >"$root/service.out" &
service_pid=$!
port=""
for _ in $(seq 1 100); do
  port="$(sed -n 's|^listening on http://127\.0\.0\.1:\([0-9]*\)/$|\1|p' "$root/service.out")"
  [ -n "$port" ] && break
  kill -0 "$service_pid" 2>/dev/null || fail "the installed sellmeter-service did not start"
  sleep 0.1
done
[ -n "$port" ] || fail "the installed sellmeter-service did not report its port"
"$root/usr/bin/sellmeter-query" --csv --service "127.0.0.1:$port" shopnick01 >"$root/report.csv" ||
  fail "the installed sellmeter-query failed"
head -c 3 "$root/report.csv" | cmp -s - <(printf '\xEF\xBB\xBF') || fail "the CSV has no byte-order mark"
rows="$(($(wc -l < "$root/report.csv") - 1))"
[ "$rows" -ge 3 ] || fail "the CSV has $rows rows"

"${dpkg_root[@]}" --purge sellmeter >"$root/dpkg.log" 2>&1 || { cat "$root/dpkg.log" >&2; fail "dpkg --purge failed"; }
[ ! -e "$root/usr/bin/sellmeter-query" ] || fail "sellmeter-query is still there after removal"
echo "package ok: $(basename "$deb"), $rows rows from the installed programs"
