#!/bin/sh
# The small call's cost in instructions against the HTTP exchange itself: a bare libcurl loop
# posting the same bytes, the same loop with a pugixml parse of each answer, and the call
# processor's small call (BeginMethod, two inputs, EndMethod, GetResult().AsString(), rpc/encoded
# SOAP 1.1). Each kind runs CALLS calls under callgrind, counted inside call_bench's
# narvo_call_step only, after a warm-up that connects; the server is a call_bench of its own
# outside valgrind. libcurl's own count moves by about 1 % from run to run with how soon each
# answer is there when it looks (more or fewer turns of its loop), so each kind runs ROUNDS
# times and the lowest count is kept. Prints instructions per call and the ratios to the bare
# loop; the aim is a processor's call of at most 1.25x the bare loop.
#
#   bench/call_callgrind.sh BUILD-DIR       (BUILD-DIR holds bench/call_bench; about two minutes)
#   CALLS=N bench/call_callgrind.sh ...      calls per kind and round (default 2000)
#   ROUNDS=N bench/call_callgrind.sh ...     rounds per kind (default 5)
#   KEEP=1 bench/call_callgrind.sh BUILD-DIR keeps the callgrind files (bare.out, parse.out,
#                                            call.out) for callgrind_annotate, and says where
set -eu
build=${1:?usage: call_callgrind.sh BUILD-DIR}
bench="$build/bench/call_bench"
calls=${CALLS:-2000}
rounds=${ROUNDS:-5}
. "$(dirname "$0")/callgrind-lib.sh"
callgrind_work call
mkfifo "$work/stdin"
# The server lives until its stdin closes: held open here by descriptor 3.
"$bench" --serve <"$work/stdin" >"$work/url" &
server=$!
exec 3>"$work/stdin"
cleanup() {
  exec 3>&-
  wait "$server" 2>/dev/null || true
  callgrind_done
}
trap cleanup EXIT
tries=0
while [ ! -s "$work/url" ]; do
  tries=$((tries + 1))
  [ "$tries" -le 100 ] || { echo "the server did not start" >&2; exit 1; }
  sleep 0.1
done
url=$(cat "$work/url")
count() {
  best=
  round=1
  while [ "$round" -le "$rounds" ]; do
    n=$(callgrind_count narvo_call_step "$work/$1.$round.out" "$work/$1.log" \
      "$bench" --step "$1" "$url" "$calls")
    [ -n "$n" ] || { echo "call_bench --step $1 failed" >&2; exit 1; }
    if [ -z "$best" ] || [ "$n" -lt "$best" ]; then
      best=$n
      cp "$work/$1.$round.out" "$work/$1.out"
    fi
    rm -f "$work/$1.$round.out"
    round=$((round + 1))
  done
  echo "$best"
}
bare=$(count bare)
parse=$(count parse)
call=$(count call)
awk -v b="$bare" -v p="$parse" -v c="$call" -v n="$calls" -v r="$rounds" 'BEGIN {
  b /= n; p /= n; c /= n
  printf "Small call (rpc/encoded SOAP 1.1, two inputs), instructions per call (callgrind, %d calls, best of %d rounds)\n", n, r
  printf "  bare libcurl loop    : %9.0f\n", b
  printf "  libcurl + pugixml    : %9.0f  = %.2fx the bare loop\n", p, p / b
  printf "  call processor       : %9.0f  = %.3fx the bare loop  %s (aim: at most 1.25x); %.2fx libcurl + pugixml\n",
         c, c / b, c <= 1.25 * b ? "met" : "MISSED", c / p
}'
