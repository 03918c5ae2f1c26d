#!/usr/bin/env bash
# https_check.sh PROBE_EXE: WebRequest over HTTPS to "localhost" under Wine, against openssl's
# s_server with a certificate from a test CA made for this run: refused (711) while the CA is
# unknown, the page once the CA is in the prefix's Root store.
set -euo pipefail
probe="$1"
work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Sellmeter test CA" \
  -keyout ca.key -out ca.pem -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n' >server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile server.ext -out server.pem 2>/dev/null
openssl x509 -in ca.pem -outform DER -out ca.der
printf '<html>over tls</html>' >probe.html
port=$(( 20000 + RANDOM % 20000 ))
openssl s_server -quiet -accept "$port" -cert server.pem -key server.key -WWW >server.log 2>&1 &
pid=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.05
done
url="https://localhost:$port/probe.html"
untrusted="$(wine "$probe" "$url" | tr -d '\r')"
trusted="$(wine "$probe" "$url" "$(winepath -w ca.der 2>/dev/null || echo ca.der)" | tr -d '\r')"
echo "trusted: $trusted"
[ "$(printf '%s' "$untrusted" | head -c 3)" = "711" ] || { echo "an unknown CA was trusted"; exit 1; }
expected="$(printf '200 ok\n<html>over tls</html>')"
[ "$trusted" = "$expected" ] || { echo "the trusted request did not return the page"; exit 1; }
