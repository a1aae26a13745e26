#!/usr/bin/env bash
# Builds Narvo with the CI preset and runs every test (unit, interop, gui, cli, pascal).
# Extra arguments go to ctest, e.g. scripts/test.sh -L unit
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${NARVO_TEST_PRESET:-ci}"
scripts/build.sh "$preset"
export QT_QPA_PLATFORM=offscreen
ctest --preset "$preset" -j "$(nproc)" "$@"
