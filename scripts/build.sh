#!/usr/bin/env bash
# Builds Vorlith (and the JUCE it needs, once) and installs the plug-in where Linux VST3 hosts look.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

JUCE_PREFIX="${VORLITH_JUCE_PREFIX:-/opt/vorlith/juce-8.0.6}"
BUILD_DIR="${VORLITH_BUILD_DIR:-build}"

echo "==> configuring in $BUILD_DIR"
cmake -S . -B "$BUILD_DIR" -DCMAKE_PREFIX_PATH="$JUCE_PREFIX" -DCMAKE_BUILD_TYPE=Release \
  -DVORLITH_BUILD_TESTS=OFF -DVORLITH_BUILD_BENCH=OFF "$@"
echo "==> building"
cmake --build "$BUILD_DIR" -j "$(nproc)"
echo "==> installing"
cmake --install "$BUILD_DIR"
