#!/usr/bin/env bash
# Installs everything Narvo needs to build, test and run its demo on Debian 12.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake ninja-build pkg-config git ca-certificates \
  libcurl4-openssl-dev libpugixml-dev \
  libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev openssl \
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev \
  nlohmann-json3-dev python3-jsonschema ccache \
  python3-spyne python3-lxml \
  fpc \
  libsoap-lite-perl libhttp-daemon-perl \
  gsoap libgsoap-dev zlib1g-dev \
  clang libclang-rt-14-dev llvm-14 \
  lintian desktop-file-utils man-db dpkg-dev bash-completion \
  locales >/dev/null

# The load benchmark (bench/load_bench) measures the load runner against wrk.
$SUDO apt-get install -y -qq --no-install-recommends wrk >/dev/null

# The rpc/literal interop peer (node-soap), at the versions its lock file names. Node.js comes
# from Debian unless the machine already has one.
if ! command -v npm >/dev/null 2>&1; then
  $SUDO apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi
npm ci --prefix "$(dirname "$0")/../tests/fixtures/interop/node-soap" --no-audit --no-fund --silent

# Number formatting must not depend on the locale; the tests prove it under a
# locale whose decimal separator is a comma.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  if [ -f /etc/locale.gen ] && grep -q '^# *de_DE.UTF-8' /etc/locale.gen; then
    $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  elif ! grep -q '^de_DE.UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi

# Our toolkit is part of the package: record its client ProgID in the registry store.
"$(dirname "$0")/register.sh"
