#!/usr/bin/env bash
# The demo: starts the example Calc service on loopback and calls it through Narvo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh release
bin=build/release/examples
out=$(mktemp)
# shellcheck source=calc-service.sh
. scripts/calc-service.sh
trap 'kill ${calc_pid:-} 2>/dev/null; rm -f "$out"' EXIT
start_calc_service "$bin/calc_service" "$out"
url=$calc_url
echo "== Calc service at $url"
echo
echo "== A call processor driven by hand: Add(7, 2), then Divide(7, 0), which faults"
"$bin/calc_client" "$url" 7 2
"$bin/calc_client" "$url" 7 0 | tail -n 1
if [ -x "$bin/calc_proxy_demo" ]; then
  echo
  echo "== The same service through a typed proxy object"
  "$bin/calc_proxy_demo" "$url"
fi
if [ -x "$bin/calc_generated_demo" ]; then
  echo
  echo "== Through a C++ proxy NarvoGen generated from the service's WSDL at build time"
  "$bin/calc_generated_demo" "$url"
fi
if [ -x build/release/Tools/NarvoTester/NarvoTester ]; then
  echo
  echo "== NarvoTester from the command line: Divide(7, 2), five times"
  test_file=$(mktemp --suffix=.sst)
  trap 'kill $calc_pid 2>/dev/null; rm -f "$out" "$test_file"' EXIT
  printf '[Connection]\nURI=%s\nServices=Calc\nPort=CalcSoapPort\nOperation=Divide\n\n' "$url" >"$test_file"
  printf '[Parameters]\na=7\nb=2\nOUT Result=[Empty]\nOUT Remainder=[Empty]\n\n' >>"$test_file"
  printf '[Stress Test Parameters]\nCycles=5\n' >>"$test_file"
  build/release/Tools/NarvoTester/NarvoTester /R "$test_file"
fi
