# Sourced by the scripts that need the example Calc service on loopback.
#   start_calc_service <calc_service program> <output file>
# starts it on a free port, waits (at most 5 s) until it listens, and sets calc_pid and
# calc_url. Returns 1 when it did not start.
start_calc_service() {
  "$1" 0 >"$2" &
  calc_pid=$!
  for _ in $(seq 1 100); do
    grep -q 'listening on' "$2" && break
    sleep 0.05
  done
  calc_url=$(sed -n 's/^listening on //p' "$2")
  [ -n "$calc_url" ] || { echo "the Calc service did not start" >&2; return 1; }
}
