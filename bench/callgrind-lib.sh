# Sourced by the bench/*_callgrind.sh scripts: what counting instructions with callgrind takes
# in each of them.

# A fresh work folder in $work for the callgrind files; exits when valgrind is missing.
callgrind_work() {
  command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
  work=$(mktemp -d "/tmp/narvo-$1-callgrind-XXXXXX")
}

# Removes the work folder, or with KEEP=1 says where it was kept.
callgrind_done() {
  if [ -n "${KEEP:-}" ]; then
    echo "callgrind files kept in $work"
  else
    rm -rf "$work"
  fi
}

# callgrind_count FUNCTION OUT LOG COMMAND...: runs COMMAND under callgrind, counting inside
# FUNCTION only (so the program's start and warm-up are left out), writes the counts to OUT and
# the command's standard output to LOG, and prints the instructions collected.
callgrind_count() {
  fn=$1 out=$2 log=$3
  shift 3
  valgrind --tool=callgrind --collect-atstart=no --toggle-collect="$fn" \
    --callgrind-out-file="$out" "$@" 2>&1 >"$log" | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
