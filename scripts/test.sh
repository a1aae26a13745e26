#!/usr/bin/env bash
# Builds Narvo with the CI preset, builds the fuzz targets and runs each on its seed inputs and on
# a fixed set of mutations of them (scripts/fuzz.sh --ci; the same inputs every run), then runs
# every test (unit, interop, gui, cli, pascal), the threaded ones also under ThreadSanitizer.
# Extra arguments go to ctest, e.g. scripts/test.sh -L unit, and then only ctest runs;
# NARVO_TEST_FUZZ=0 leaves the fuzz targets out of a full run, NARVO_TEST_TSAN=0 the
# ThreadSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${NARVO_TEST_PRESET:-ci}"
scripts/build.sh "$preset"
# The fuzz step goes first so that ctest's summary closes the output.
if [ $# -eq 0 ] && [ "${NARVO_TEST_FUZZ:-1}" != 0 ]; then
  scripts/fuzz.sh --ci
fi
export QT_QPA_PLATFORM=offscreen
# Processors and load-run workers on many threads, under ThreadSanitizer: only the threaded
# tests, so the extra build stays small.
if [ $# -eq 0 ] && [ "${NARVO_TEST_TSAN:-1}" != 0 ]; then
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan --target runtime_threads_test narvotester_loadrun_tests
  ctest --preset tsan -R 'runtime_threads|narvotester_loadrun_tests'
fi
ctest --preset "$preset" -j "$(nproc)" "$@"
