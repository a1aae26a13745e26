#!/bin/sh
# The C++ import of the 2,000-operation WSDL against loading it, in instructions: each step of
# import_bench runs once under callgrind, counted inside the step only (the program's start and
# the dynamic linker left out). Prints the counts and the ratios; the aims are a load of at most
# three times a bare pugixml parse of the same bytes, and a C++ import of at most twice the load.
#
#   bench/import_callgrind.sh BUILD-DIR     (BUILD-DIR holds bench/import_bench; about a minute)
#   KEEP=1 bench/import_callgrind.sh BUILD-DIR   keeps the callgrind files (parse.out, load.out,
#                                                view.out, cpp.out) for callgrind_annotate, and
#                                                says where
set -eu
build=${1:?usage: import_callgrind.sh BUILD-DIR}
bench="$build/bench/import_bench"
. "$(dirname "$0")/callgrind-lib.sh"
callgrind_work import
trap callgrind_done EXIT
"$bench" --write "$work/Big.wsdl"
# The parse step counts in a function of its own, after the file has been read.
count() {
  case $1 in parse) step=narvo_parse_step ;; *) step=narvo_import_step ;; esac
  callgrind_count "$step" "$work/$1.out" "$work/$1.log" \
    "$bench" --step "$1" "$work/Big.wsdl" "$work/"
}
parse=$(count parse)
load=$(count load)
view=$(count view)
cpp=$(count cpp)
awk -v p="$parse" -v l="$load" -v v="$view" -v c="$cpp" 'BEGIN {
  printf "WSDL with 2000 operations, instructions (callgrind)\n"
  printf "  bare pugixml parse : %12d\n", p
  printf "  load only          : %12d  = %.2fx the parse  %s (aim: at most 3.00x)\n", l, l / p,
         l <= 3 * p ? "met" : "MISSED"
  printf "  schema view load   : %12d  = %.2fx the load (view built: %.2fx)\n", v, v / l, (v - l) / l
  printf "  ImportWSDLAsCpp    : %12d  = %.2fx the load  %s (aim: at most 2.00x)\n", c, c / l,
         c <= 2 * l ? "met" : "MISSED"
  printf "    generate, write  : %12d  = %.2fx the load\n", c - v, (c - v) / l
}'
