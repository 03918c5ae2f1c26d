#!/usr/bin/env bash
# compare_query.sh QUERY_EXE LINUX_BUILD: sellmeter-query.exe under Wine and the Linux
# sellmeter-query, both against one Linux sellmeter-service on loopback, print the same JSON
# for the same nicknames, Chinese ones included. Exit 77 (skipped) without a Linux build.
set -euo pipefail
exe="$1"
linux="$2"
service="$linux/service/sellmeter-service"
query="$linux/tools/query/sellmeter-query"
if [ ! -x "$service" ] || [ ! -x "$query" ]; then
  echo "no Linux build at $linux: nothing to compare with"
  exit 77
fi
work="$(mktemp -d)"
"$service" --port 0 >"$work/service.out" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  grep -q "listening on" "$work/service.out" && break
  sleep 0.05
done
host="$(sed -n 's|^listening on http://\([^/]*\)/.*|\1|p' "$work/service.out")"
[ -n "$host" ] || { echo "the service did not start"; cat "$work/service.out"; exit 1; }
status=0
for nick in shopnick01 "张三的小店" "李四 shop" "店"; do
  "$query" "$nick" --json --service "$host" >"$work/linux.json"
  wine "$exe" "$nick" --json --service "$host" >"$work/windows.json" 2>"$work/windows.err" || true
  if cmp -s "$work/linux.json" "$work/windows.json"; then
    echo "same JSON for $nick ($(wc -c <"$work/linux.json") bytes)"
  else
    echo "different JSON for $nick:"
    diff <(head -c 2000 "$work/linux.json") <(head -c 2000 "$work/windows.json") || true
    cat "$work/windows.err"
    status=1
  fi
done
exit $status
