#!/usr/bin/env bash
# check_packages.sh <build dir> <proxy consumer source dir> <calc_service program> <Calc WSDL>
#                   <built NarvoGen> <built NarvoTester>
set -euo pipefail
build=$1 consumer=$2 service=$3 wsdl=$4 built_gen=$5 built_tester=$6
work=$(mktemp -d)
cleanup() {
  for pid in ${calc_pid:-} ${lintian_pid:-}; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}
for tool in cpack lintian dpkg-deb desktop-file-validate man; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done
export NARVO_REGISTRY_DIR="$work/registry"
SECONDS=0
step() { echo "[${SECONDS}s] $*"; }

# The packages, made in a folder of their own so nothing is left in the build.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
[ ! -e "$NARVO_REGISTRY_DIR" ] || fail "making the packages registered the ProgID"
lib_deb=$(find "$work/out" -maxdepth 1 -name 'libnarvo[0-9]*_*.deb')
dev_deb=$(find "$work/out" -maxdepth 1 -name 'libnarvo-dev_*.deb')
tools_deb=$(find "$work/out" -maxdepth 1 -name 'narvo-tools_*.deb')
if [ -z "$lib_deb" ] || [ -z "$dev_deb" ] || [ -z "$tools_deb" ]; then
  fail "expected three packages, got: $(ls "$work/out")"
fi

# lintian takes a while; it runs beside the checks below and is waited for at the end.
lintian --fail-on error --tag-display-limit 0 "$lib_deb" "$dev_deb" "$tools_deb" \
  >"$work/lintian.log" 2>&1 &
lintian_pid=$!

# Both others depend on exactly the library package's version; the programs' other
# dependencies come from dpkg-shlibdeps.
lib_name=$(dpkg-deb -f "$lib_deb" Package)
version=$(dpkg-deb -f "$lib_deb" Version)
for deb in "$dev_deb" "$tools_deb"; do
  dpkg-deb -f "$deb" Depends | grep -q "$lib_name (= $version)" ||
    fail "$(dpkg-deb -f "$deb" Package) does not depend on $lib_name (= $version)"
done
dpkg-deb -f "$tools_deb" Depends | grep -q 'libqt6widgets6' ||
  fail "narvo-tools lacks Qt in its Depends"

step "unpacking"
root="$work/root"
for deb in "$lib_deb" "$dev_deb" "$tools_deb"; do
  dpkg -x "$deb" "$root"
done
LD_LIBRARY_PATH=$(dirname "$(find "$root/usr/lib" -name 'libnarvo.so.*' | head -n 1)")
export LD_LIBRARY_PATH
# The library package is named after the library's SONAME (libnarvo.so.2: libnarvo2).
soname=$(objdump -p "$(find "$root/usr/lib" -name 'libnarvo.so.*.*' | head -n 1)" |
  sed -n 's/^ *SONAME *//p')
[ "$lib_name" = "libnarvo${soname##*.so.}" ] ||
  fail "the library package $lib_name does not match the SONAME $soname"

# The unpacked (stripped) programs run and print the help the built ones print.
for pair in "NarvoGen:$built_gen" "NarvoTester:$built_tester"; do
  program=${pair%%:*} built=${pair#*:}
  "$root/usr/bin/$program" /? >"$work/$program.help" || fail "$program /? from the package"
  "$built" /? | cmp -s - "$work/$program.help" || fail "$program /? differs from the build's"

  # The manual page renders without a warning and lists every long option of the help.
  page="$root/usr/share/man/man1/$program.1.gz"
  [ -f "$page" ] || fail "no manual page for $program"
  MANWIDTH=80 man -l --warnings "$page" 2>"$work/man.err" >"$work/$program.man"
  [ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man warns about $program.1"; }
  completion="$root/usr/share/bash-completion/completions/$program"
  [ -f "$completion" ] || fail "no bash completion for $program"
  # (--option is the help's name for any of them.)
  for option in $(grep -o -- ' --[a-z0-9-]*' "$work/$program.help" | grep -v -x -- ' --option' |
    sort -u); do
    grep -q -- "^ *$option\b" "$work/$program.man" || fail "$program.1 does not list $option"
    grep -q -- "$option\b" "$completion" || fail "the completion of $program lacks $option"
  done

  # The desktop entry is valid, starts the packaged program and has its icon.
  lower=$(echo "$program" | tr '[:upper:]' '[:lower:]')
  entry="$root/usr/share/applications/$lower.desktop"
  desktop-file-validate "$entry" || fail "$entry is not valid"
  [ "$(sed -n 's/^Exec=//p' "$entry")" = "$program" ] || fail "$entry does not start $program"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no icon $icon"
done

# The completion, as bash-completion loads it, offers the long options after the switch.
if [ -f /usr/share/bash-completion/bash_completion ]; then
  complete_line() { # <completion file> <words...>: prints what completing the last word offers
    bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"; shift
      COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
      "_narvo_$1"; printf "%s\n" "${COMPREPLY[@]}"' sh "$@"
  }
  completions="$root/usr/share/bash-completion/completions"
  [ "$(complete_line "$completions/NarvoTester" NarvoTester /R t.sst --conc)" = --concurrency ] ||
    fail "NarvoTester's completion does not offer --concurrency"
  [ "$(complete_line "$completions/NarvoTester" NarvoTester /R t.sst --password-type '')" = \
    "$(printf 'digest\ntext')" ] ||
    fail "NarvoTester's completion does not offer the password types"
  [ "$(complete_line "$completions/NarvoGen" NarvoGen /I a.wsdl out --c)" = --cpp ] ||
    fail "NarvoGen's completion does not offer --cpp"
fi

step "the proxy program"
# A program whose proxy the packaged NarvoGen generates through the packaged
# narvo_generate_proxy(), built and linked against the unpacked development files only.
cp "$wsdl" "$work/CalcService.wsdl"
cxxflags=${NARVO_CONSUMER_CXXFLAGS:-}
ldflags=${NARVO_CONSUMER_LDFLAGS:-}
cmake -S "$consumer" -B "$work/proxy" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" \
  -DCALC_WSDL="$work/CalcService.wsdl" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >"$work/proxy-configure.log" 2>&1 ||
  { cat "$work/proxy-configure.log"; fail "configuring the proxy program"; }
cmake --build "$work/proxy" >"$work/proxy-build.log" 2>&1 ||
  { cat "$work/proxy-build.log"; fail "building the proxy program"; }
grep -q "$root/usr/bin/NarvoGen" "$work/proxy/CMakeCache.txt" "$work/proxy/build.ninja" ||
  fail "the proxy was not generated by the packaged NarvoGen"

# shellcheck source=../../scripts/calc-service.sh
. "$(dirname "$0")/../../scripts/calc-service.sh"
start_calc_service "$service" "$work/service.out"
# shellcheck disable=SC2154 # set by start_calc_service
out=$("$work/proxy/proxy_consumer" "$calc_url")
echo "$out"
[ "$out" = "$(printf 'sum 42\nquotient 3 remainder 2\nfault Division by zero')" ] ||
  fail "unexpected output from the proxy program"
step "waiting for lintian"
lintian_rc=0
wait "$lintian_pid" || lintian_rc=$?
grep -v '^running with root' "$work/lintian.log" || true
[ "$lintian_rc" -eq 0 ] || fail "lintian reports errors"
echo "packages: $(find "$work/out" -maxdepth 1 -name '*.deb' -printf '%f ')"
echo "1 passed, 0 failed"
