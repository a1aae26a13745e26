#!/usr/bin/env bash
# scripts/package.sh [build folder]
# Builds Narvo's Debian packages: configures a release build for the prefix /usr in the build
# folder (default build/package), builds it, runs cpack and prints the package files made.
# Install them with: sudo apt install ./libnarvo*.deb ./narvo-tools_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/package}
cmake --preset release -B "$build" -DCMAKE_INSTALL_PREFIX=/usr \
  -DNARVO_BUILD_TESTS=OFF -DNARVO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls -1 "$build"/*.deb
