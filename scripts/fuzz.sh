#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang, libFuzzer, ASan and UBSan) and fuzzes them.
#
#   scripts/fuzz.sh [seconds] [target...]   fuzz each target for that long (default 60 s each;
#                                           all targets when none is named)
#   scripts/fuzz.sh --replay [target...]    run every seed input once; nothing is mutated
#   scripts/fuzz.sh --ci                    what CI runs: the seed replay, then per target
#                                           NARVO_FUZZ_CI_RUNS inputs (10000) from a fixed seed,
#                                           the same inputs every time
#
# Targets: reader, wsdl, properties, inifile, registry, mappers. Seeds are in fuzz/corpus/<target>
# and are never written to: inputs found while fuzzing go to <build>/corpus/<target>, and inputs
# that crash to <build>/artifacts/<target>/. Replay one with <build>/fuzz/fuzz_<target> <file>.
# The build folder is build/fuzz, or NARVO_FUZZ_BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(reader wsdl properties inifile registry mappers)
build="${NARVO_FUZZ_BUILD_DIR:-build/fuzz}"
# Inputs up to 1 MB, so deep nesting and long runs of names are within reach.
common=(-max_len=1048576 -timeout=30 -rss_limit_mb=2048 -print_final_stats=0)

mode=fuzz
seconds=60
case "${1:-}" in
--replay) mode=replay; shift ;;
--ci) mode=ci; shift ;;
'' | *[!0-9]*) ;;
*) seconds=$1; shift ;;
esac
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=("${all_targets[@]}"); fi
for t in "${targets[@]}"; do
  if [ ! -d "fuzz/corpus/$t" ]; then
    echo "fuzz.sh: no target \"$t\" (targets: ${all_targets[*]})" >&2
    exit 2
  fi
done

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target narvo_fuzzers -j "$(nproc)"

# Stack traces with function names and lines.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ] && [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi
# ASan's leak check stays on; stop at the first finding and keep its input.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=()
launcher=(env) # what the fuzzer is started through
run() { # target, then the arguments for the fuzzer
  local t=$1
  shift
  mkdir -p "$build/artifacts/$t"
  local log="$build/artifacts/$t/last.log"
  if [ -n "${what:-}" ]; then echo "fuzz: $t: $what"; else echo "fuzz: $t $*"; fi
  if ! "${launcher[@]}" "$build/fuzz/fuzz_$t" "${common[@]}" -artifact_prefix="$build/artifacts/$t/" "$@" \
    >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    failed+=("$t")
  fi
}

replay() {
  for t in "${targets[@]}"; do
    local seeds=(fuzz/corpus/"$t"/*)
    what="each of the ${#seeds[@]} seed inputs in fuzz/corpus/$t once" run "$t" "${seeds[@]}"
  done
}

case "$mode" in
replay) replay ;;
ci)
  start=$SECONDS
  replay
  # Then the same mutations in every run: a fixed seed and number of inputs, no time limit and
  # no corpus reloads, file names that do not change (NARVO_FUZZ_WORKDIR) and no address-space
  # randomisation, which would otherwise steer the mutations. Where randomisation cannot be
  # turned off (some containers refuse it), the run could differ from one time to the next,
  # so it is left out.
  runs="${NARVO_FUZZ_CI_RUNS:-10000}"
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    launcher=(setarch "$(uname -m)" -R)
    for t in "${targets[@]}"; do
      rm -rf "$build/ci-corpus/$t"
      mkdir -p "$build/ci-corpus/$t"
      NARVO_FUZZ_WORKDIR="/tmp/narvo-fuzz-ci/$t" run "$t" -seed=1 -runs="$runs" -reload=0 "$build/ci-corpus/$t" "fuzz/corpus/$t"
    done
  else
    echo "fuzz: address-space randomisation cannot be turned off here; no fixed runs"
  fi
  rm -rf /tmp/narvo-fuzz-ci
  echo "fuzz: seed replay and fixed runs took $((SECONDS - start)) s"
  ;;
fuzz)
  for t in "${targets[@]}"; do
    mkdir -p "$build/corpus/$t"
    run "$t" -max_total_time="$seconds" "$build/corpus/$t" "fuzz/corpus/$t"
  done
  ;;
esac

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: found something in: ${failed[*]} (inputs in $build/artifacts/)" >&2
  exit 1
fi
echo "fuzz: ${targets[*]}: nothing found"
