#!/usr/bin/env bash
# check_exports.sh <libnarvo.so> <public-api.txt>
# The library's dynamic symbols, reduced to the API names they belong to (a class, a free
# function, a C function), must be exactly the list of public API names: an internal that leaks
# into the ABI, or a public name that stopped being exported, fails the check. The standard
# library's own template functions instantiated for a public type are left aside. A name listed
# with a leading "?" is public code the compiler may inline completely (an implicit member, a
# template): an optimised build need not export it, an unoptimised one may.
set -euo pipefail
lib=$1 expected=$2
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | c++filt |
  sed -E 's/^(vtable|typeinfo name|typeinfo|VTT|guard variable|construction vtable|virtual thunk|non-virtual thunk) (for|to) //' |
  sed -E 's/\(.*//; s/<.*//; s/\[abi:cxx11\]//g; s/ +$//; s/^.* //' |
  grep -v '^std::' |
  awk -F'::' '$1 == "narvo" && ($2 == "hresult" || $2 == "wsdlerror" || $2 == "uNarvoRegister") { print $1 "::" $2 "::" $3; next }
              $1 == "narvo" { print $1 "::" $2; next }
              { print }' | sort -u)
required=$(grep -v -e '^#' -e '^?' "$expected" | sed '/^$/d' | sort -u)
optional=$( (grep '^?' "$expected" || true) | sed 's/^?//' | sort -u)
# Listed but not exported: a required name missing. Exported but not listed: neither kind.
missing=$(comm -23 <(echo "$required") <(echo "$actual"))
unlisted=$(comm -13 <(printf '%s\n%s\n' "$required" "$optional" | sed '/^$/d' | sort -u) <(echo "$actual"))
if [ -n "$missing" ] || [ -n "$unlisted" ]; then
  echo "libnarvo's exported API differs from $expected"
  [ -z "$missing" ] || printf 'listed but not exported:\n%s\n' "$missing"
  [ -z "$unlisted" ] || printf 'exported but not listed:\n%s\n' "$unlisted"
  exit 1
fi
echo "$(echo "$actual" | wc -l) API names exported, as listed"
