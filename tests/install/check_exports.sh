#!/usr/bin/env bash
# check_exports.sh <libnarvo.so> <public-api.txt>
# The library's dynamic symbols, reduced to the API names they belong to (a class, a free
# function, a C function), must be exactly the list of public API names: an internal that leaks
# (the standard library's own template functions instantiated for a public type aside)
# into the ABI, or a public name that stopped being exported, fails the check.
set -euo pipefail
lib=$1 expected=$2
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | c++filt |
  sed -E 's/^(vtable|typeinfo name|typeinfo|VTT|guard variable|construction vtable|virtual thunk|non-virtual thunk) (for|to) //' |
  sed -E 's/\(.*//; s/<.*//; s/\[abi:cxx11\]//g; s/ +$//' |
  grep -v -E '^[A-Za-z_:]+\* std::' |
  awk -F'::' '$1 == "narvo" && ($2 == "hresult" || $2 == "wsdlerror" || $2 == "uNarvoRegister") { print $1 "::" $2 "::" $3; next }
              $1 == "narvo" { print $1 "::" $2; next }
              { print }' | sort -u)
if ! diff <(grep -v '^#' "$expected" | sed '/^$/d' | sort -u) <(echo "$actual") >/tmp/narvo-exports.$$; then
  echo "libnarvo's exported API differs from $expected ('<' listed but not exported, '>' exported but not listed):"
  cat /tmp/narvo-exports.$$
  rm -f /tmp/narvo-exports.$$
  exit 1
fi
rm -f /tmp/narvo-exports.$$
echo "$(echo "$actual" | wc -l) API names exported, as listed"
