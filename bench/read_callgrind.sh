#!/bin/sh
# A generated proxy reading 2,000 strings from a 100 KB answer against libcurl plus pugixml
# extracting the same strings into a vector, in instructions: each step of cpp_proxy_bench runs
# under callgrind, counted inside its measured calls only (the program's start, the warm-up and
# the loopback server's thread left out). Prints the instructions per call of both sides, the
# ratio and "met" when the proxy takes at most 1.5 times the bare client, else "MISSED", for the
# SOAP-encoded array (Names) and the repeated element (List).
#
#   bench/read_callgrind.sh BUILD-DIR     (BUILD-DIR holds bench/cpp_proxy_bench; a minute or two)
#   KEEP=1 bench/read_callgrind.sh BUILD-DIR   keeps the callgrind files for callgrind_annotate
set -eu
build=${1:?usage: read_callgrind.sh BUILD-DIR}
bench="$build/bench/cpp_proxy_bench"
. "$(dirname "$0")/callgrind-lib.sh"
callgrind_work read
trap callgrind_done EXIT
calls=10 # kStepCalls in cpp_proxy_bench.cpp
count() {
  callgrind_count narvo_read_step "$work/$1.out" "$work/$1.log" "$bench" --step "$1"
  grep -q "calls measured" "$work/$1.log" || { echo "step $1 failed" >&2; exit 1; }
}
status=0
for op in names list; do
  proxy=$(count "proxy-$op")
  bare=$(count "bare-$op")
  awk -v p="$proxy" -v b="$bare" -v n="$calls" -v op="$op" 'BEGIN {
    label = op == "names" ? "Names (rpc/encoded array)" : "List (doc/literal repeated)"
    printf "%s, 2000 strings, instructions per call (callgrind)\n", label
    printf "  libcurl + pugixml  : %10d\n", b / n
    printf "  generated proxy    : %10d  = %.2fx  %s (aim: at most 1.50x)\n", p / n, p / b,
           p <= 1.5 * b ? "met" : "MISSED"
    exit(p <= 1.5 * b ? 0 : 1)
  }' || status=1
done
exit $status
