#!/usr/bin/env bash
# Draws NarvoTester's three pages, as the real program shows them after a run against the example
# Calc service on loopback, into docs/narvotester-parameters.png, docs/narvotester-results.png
# and docs/narvotester-load.png (after a short load run with the test's [Load] options).
# Usage: scripts/screenshot-narvotester.sh [build folder]   (default: build/release)
# The program runs on Qt's off-screen platform, so no display is needed. It runs from a
# temporary copy with a URI history of its own: nothing of the user's files is read or changed.
# The pictures come from narvotester_screenshots, the program's own main built with the hook that
# draws its pages (tests/narvotester_app); the installed NarvoTester has no such hook.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
exe="$build/tests/narvotester_app/narvotester_screenshots"
service="$build/examples/calc_service"
if [ ! -x "$exe" ] || [ ! -x "$service" ]; then
  cmake --build "$build" --target narvotester_screenshots calc_service
fi

tmp="$(mktemp -d)"
# shellcheck source=calc-service.sh
. "$root/scripts/calc-service.sh"
trap 'kill ${calc_pid:-} 2>/dev/null; rm -rf "$tmp"' EXIT
start_calc_service "$service" "$tmp/service.out"
url=$calc_url

cp "$exe" "$tmp/NarvoTester"
printf '%s\r\n' "http://127.0.0.1:8080/stock/StockQuote.wsdl" >"$tmp/NarvoTester.ini"
cat >"$tmp/divide.sst" <<SST
[Connection]
URI=$url
Services=Calc
Port=CalcSoapPort
Operation=Divide

[Parameters]
a=7
b=2
OUT Result=[Empty]
OUT Remainder=[Empty]

[Stress Test Parameters]
Cycles=3

[Load]
Concurrency=4
Duration=3
Gate1=p99<50ms
Gate2=errors<0.1%
SST

mkdir -p "$root/docs"
QT_QPA_PLATFORM=offscreen NARVOTESTER_SCREENSHOT="$tmp/shot" \
  NARVOTESTER_SCREENSHOT_TEST="$tmp/divide.sst" timeout 60 "$tmp/NarvoTester"
cp "$tmp/shot-parameters.png" "$root/docs/narvotester-parameters.png"
cp "$tmp/shot-results.png" "$root/docs/narvotester-results.png"
cp "$tmp/shot-load.png" "$root/docs/narvotester-load.png"
echo "wrote $root/docs/narvotester-parameters.png, $root/docs/narvotester-results.png and" \
  "$root/docs/narvotester-load.png"
