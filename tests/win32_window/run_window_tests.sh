#!/usr/bin/env bash
# run_window_tests.sh SERVICE TESTS SCREENSHOT ARTIFACTS: starts the stand-in service on a free
# loopback port, runs the window tests and then the screenshot companion under Wine on a
# virtual display, keeps the screenshot in ARTIFACTS, and stops the service.
set -euo pipefail
service="$1" tests="$2" screenshot="$3" artifacts="$4"
if [ ! -x "$service" ]; then
  echo "no stand-in service at $service (build the Linux tree first)" >&2
  exit 77
fi
log="$(mktemp)"
"$service" --host 127.0.0.1 --port 0 --products 12 --fail-pictures 40 >"$log" &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; rm -f "$log"' EXIT
address=""
for _ in $(seq 1 100); do
  address="$(sed -n 's|^listening on http://\([^/]*\)/$|\1|p' "$log")"
  [ -n "$address" ] && break
  kill -0 "$service_pid" 2>/dev/null || { echo "the stand-in service did not start" >&2; exit 1; }
  sleep 0.1
done
[ -n "$address" ] || { echo "the stand-in service named no address" >&2; exit 1; }

export SELLMETER_TEST_SERVICE="$address"
export WINEDEBUG=-all
# A desktop of its own: the prefix's default desktop may already belong to a process that was
# started without a display, and top-level windows cannot be made there. The desktop does not
# hand back the exit code, so the outcome is read from the suite's report.
report="$(dirname "$log")/win32-window-report-$$.xml"
rm -f "$report"
xvfb-run -a -s "-screen 0 1280x1024x24" wine explorer /desktop=sellmeter-tests,1280x1024 \
  "$tests" "--gtest_output=xml:$(winepath -w "$report")"
[ -s "$report" ] || { echo "the window tests wrote no report" >&2; exit 1; }
grep -q '<testsuites[^>]* failures="0"' "$report" || { rm -f "$report"; echo "window tests failed" >&2; exit 1; }
grep -q '<testsuites[^>]* errors="0"' "$report" || { rm -f "$report"; echo "window tests failed" >&2; exit 1; }
rm -f "$report"

# The program as a person sees it after a query, with a Wine-drawn caption.
mkdir -p "$artifacts"
shot="$artifacts/sellmeter-win32.png"
rm -f "$shot"
xvfb-run -a -s "-screen 0 1280x1024x24" \
  wine explorer /desktop=sellmeter,1280x1024 "$screenshot" "$(winepath -w "$shot")" >/dev/null
[ -s "$shot" ] || { echo "no screenshot at $shot" >&2; exit 1; }
echo "screenshot: $shot"
