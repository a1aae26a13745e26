#!/usr/bin/env bash
# Configures and builds Narvo. Usage: scripts/build.sh [preset]   (dev, release, asan, ci)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
