#!/usr/bin/env bash
# Installs what is missing, builds the program and the stand-in sales-statistics service,
# starts the service on loopback and opens the Sellmeter window. Without a display the window
# runs under Xvfb: it queries the default nickname, saves a PNG screenshot and prints its path.
# The service started here is stopped when the script ends.
# With --windows it builds the 32-bit Windows program as well and runs that under Wine.
#   SELLMETER_BUILD_DIR  build directory (default: build)
#   SELLMETER_WIN32_BUILD_DIR  the Windows build directory (default: build-win32)
#   SELLMETER_SCREENSHOT where the headless run saves its picture (default: sellmeter.png, or
#                        sellmeter-win32.png with --windows)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
windows=0
case "${1:-}" in
  --windows) windows=1 ;;
  "") ;;
  *) echo "usage: $0 [--windows]" >&2; exit 2 ;;
esac
bash scripts/setup-debian.sh

build="${SELLMETER_BUILD_DIR:-$root/build}"
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)" --target sellmeter sellmeter-service sellmeter-screenshot
if [ "$windows" -eq 1 ]; then
  # The Windows program posts to the host of its own build, set like the Linux one.
  win="${SELLMETER_WIN32_BUILD_DIR:-$root/build-win32}"
  mkdir -p "$win"
  win="$(cd "$win" && pwd)"
  bash scripts/wine-prefix.sh "$win"
  cmake -S . -B "$win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw32.cmake" \
    -DSELLMETER_SERVICE_HOST="$(sed -n 's/^SELLMETER_SERVICE_HOST:STRING=//p' "$build/CMakeCache.txt")" \
    >/dev/null
  cmake --build "$win" -j "$(nproc)" --target sellmeter sellmeter-screenshot
  export WINEPREFIX="$win/wineprefix" WINEDEBUG=-all LOCPATH="$win/locale" LANG=zh_CN.UTF-8 \
    LC_ALL=zh_CN.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml="
fi

# The program posts to the host its build names; the service listens there.
service_host="$(sed -n 's/^SELLMETER_SERVICE_HOST:STRING=//p' "$build/CMakeCache.txt")"
service_host="${service_host:-127.0.0.1:18080}"
address="${service_host%%:*}"
port="${service_host##*:}"
[ "$port" = "$service_host" ] && port=80

"$build/service/sellmeter-service" --host "$address" --port "$port" &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  if (exec 3<>"/dev/tcp/$address/$port") 2>/dev/null; then break; fi
  if ! kill -0 "$service_pid" 2>/dev/null; then
    echo "the stand-in service did not start on $service_host" >&2
    exit 1
  fi
  sleep 0.1
done

if [ "$windows" -eq 1 ]; then
  if [ -n "${DISPLAY:-}" ]; then
    wine "$win/app/win32/sellmeter.exe"
  else
    shot="${SELLMETER_SCREENSHOT:-$root/sellmeter-win32.png}"
    case "$shot" in /*) ;; *) shot="$root/$shot" ;; esac
    # A Wine desktop draws the window's caption, which bare Xvfb has no manager for.
    xvfb-run -a -s "-screen 0 1280x1024x24" wine explorer /desktop=sellmeter,1280x1024 \
      "$win/app/win32/sellmeter-screenshot.exe" "$(winepath -w "$shot")" >/dev/null
    [ -s "$shot" ] || { echo "no screenshot was saved" >&2; exit 1; }
    echo "screenshot: $shot"
  fi
  WINEPREFIX="$win/wineprefix" wineserver -k >/dev/null 2>&1 || true
elif [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$build/app/sellmeter"
else
  shot="${SELLMETER_SCREENSHOT:-$root/sellmeter.png}"
  case "$shot" in /*) ;; *) shot="$root/$shot" ;; esac
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/app/sellmeter-screenshot" "$shot" >/dev/null
  echo "screenshot: $shot"
fi
