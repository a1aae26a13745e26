#!/usr/bin/env bash
# check_install.sh <build dir> <consumer source dir> <calc_service program> <Calc WSDL>
set -euo pipefail
build=$1 consumer=$2 service=$3 wsdl=$4
work=$(mktemp -d)
cleanup() {
  [ -n "${calc_pid:-}" ] && kill "$calc_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export NARVO_REGISTRY_DIR="$work/registry"

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"

# The programs are installed with the library and answer from there.
for program in NarvoGen NarvoTester; do
  exe=$(find "$work/prefix" -path "*/bin/$program" | head -n 1)
  [ -x "$exe" ] || { echo "$program is not installed to bin/"; exit 1; }
  "$exe" /? | grep -q "^Usage: $program" || { echo "$program /? failed"; exit 1; }
done

# Only the public headers are installed, all under include/narvo, and each compiles on its own
# with nothing but -I<prefix>/include.
include=$(dirname "$(find "$work/prefix" -path '*/include/narvo' -type d | head -n 1)")
others=$(find "$include" -mindepth 1 -maxdepth 1 ! -name narvo)
[ -z "$others" ] || { echo "installed outside include/narvo: $others"; exit 1; }
for internal in toolkit/Dom.h toolkit/XmlNs.h toolkit/HttpTransport.h platform/Files.h; do
  [ ! -e "$include/narvo/$internal" ] || { echo "internal header installed: $internal"; exit 1; }
done
headers=$(cd "$include" && find narvo -name '*.h' | sort)
[ "$(echo "$headers" | wc -l)" -ge 20 ] || { echo "too few headers installed: $headers"; exit 1; }
# shellcheck disable=SC2016 # expanded by the inner shell
echo "$headers" | xargs -P 2 -I{} sh -c 'printf "#include <%s>\n#include <%s>\n" "$1" "$1" |
  c++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$2" -x c++ - ||
  { echo "installed header $1 does not compile on its own"; exit 255; }' sh {} "$include"
# The C interface is C.
printf '#include <narvo/narvo_c.h>\n' | cc -std=c99 -Wall -Wextra -Werror -fsyntax-only -I"$include" -x c -

cxxflags=${NARVO_CONSUMER_CXXFLAGS:-}
ldflags=${NARVO_CONSUMER_LDFLAGS:-}
cmake -S "$consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/consumer" >"$work/build.log" || { cat "$work/build.log"; exit 1; }

# The same program through pkg-config.
libdir=$(dirname "$(find "$work/prefix" -name narvo.pc | head -n 1)")
# shellcheck disable=SC2086 # the flags are lists of words
PKG_CONFIG_PATH="$libdir" c++ $cxxflags $ldflags -o "$work/consumer-pc" "$consumer/consumer.cpp" \
  $(PKG_CONFIG_PATH="$libdir" pkg-config --cflags --libs narvo) \
  -Wl,-rpath,"$(PKG_CONFIG_PATH="$libdir" pkg-config --variable=libdir narvo)"

# A proxy generated at build time by the installed NarvoGen, through narvo_generate_proxy(); the
# WSDL is a copy, so that changing it can be seen to generate the proxy again.
cp "$wsdl" "$work/CalcService.wsdl"
cmake -S "$(dirname "$consumer")/proxy_consumer" -B "$work/proxy" -G Ninja \
  -DCMAKE_PREFIX_PATH="$work/prefix" -DCALC_WSDL="$work/CalcService.wsdl" \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  >"$work/proxy-configure.log" || { cat "$work/proxy-configure.log"; exit 1; }
cmake --build "$work/proxy" >"$work/proxy-build.log" || { cat "$work/proxy-build.log"; exit 1; }
grep -q "Generating the C++ proxy CalcService_Narvo" "$work/proxy-build.log" ||
  { echo "the proxy was not generated"; cat "$work/proxy-build.log"; exit 1; }
! grep -q "Async" "$work/proxy/narvo_proxies/CalcService_Narvo.h" ||
  { echo "NO_ASYNC did not reach the generator"; exit 1; }
cmake --build "$work/proxy" >"$work/proxy-build.log"
! grep -q "Generating the C++ proxy" "$work/proxy-build.log" ||
  { echo "the proxy was generated again with nothing changed"; exit 1; }
touch "$work/CalcService.wsdl"
cmake --build "$work/proxy" >"$work/proxy-build.log"
grep -q "Generating the C++ proxy CalcService_Narvo" "$work/proxy-build.log" ||
  { echo "a changed WSDL did not generate the proxy again"; exit 1; }

# shellcheck source=../../scripts/calc-service.sh
. "$(dirname "$0")/../../scripts/calc-service.sh"
start_calc_service "$service" "$work/service.out"
url=$calc_url

for program in "$work/consumer/consumer" "$work/consumer-pc"; do
  out=$("$program" "$url")
  echo "$out"
  [ "$out" = "$(printf 'sum 42\nfault Division by zero')" ] || { echo "unexpected output from $program"; exit 1; }
done
out=$("$work/proxy/proxy_consumer" "$url")
echo "$out"
[ "$out" = "$(printf 'sum 42\nquotient 3 remainder 2\nfault Division by zero')" ] ||
  { echo "unexpected output from the generated proxy"; exit 1; }
echo "1 passed, 0 failed"
