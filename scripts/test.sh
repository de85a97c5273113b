#!/usr/bin/env bash
# Installs what the tests need, builds everything with tests and runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

JUCE_PREFIX="${VORLITH_JUCE_PREFIX:-/opt/vorlith/juce-8.0.6}"
BUILD_DIR="${VORLITH_TEST_BUILD_DIR:-build-tests}"

echo "==> configuring in $BUILD_DIR"
cmake -S . -B "$BUILD_DIR" -DCMAKE_PREFIX_PATH="$JUCE_PREFIX" -DCMAKE_BUILD_TYPE=Release \
  -DVORLITH_BUILD_TESTS=ON -DVORLITH_BUILD_BENCH=ON
echo "==> building"
cmake --build "$BUILD_DIR" -j "$(nproc)"

echo "==> running the tests"
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)" --timeout 600
