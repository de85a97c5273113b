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

# Races hide in interleavings a plain run may pass through unharmed, so the concurrency stress test
# runs once more under ThreadSanitizer, in a build of its own (that target only: the instrumented
# JUCE modules cost minutes). Csound is not instrumented; tsan.supp may list its library only.
REPO_DIR="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' CMakeCache.txt)"
cd "$REPO_DIR"
TSAN_BUILD_DIR="${VORLITH_TSAN_BUILD_DIR:-build-tsan}"
echo "==> building the stress test with ThreadSanitizer in $TSAN_BUILD_DIR"
cmake -S . -B "$TSAN_BUILD_DIR" -DCMAKE_PREFIX_PATH="$JUCE_PREFIX" -DCMAKE_BUILD_TYPE=Release \
  -DVORLITH_BUILD_TESTS=ON -DVORLITH_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
cmake --build "$TSAN_BUILD_DIR" -j "$(nproc)" --target vorlith_stress_tests
echo "==> running the stress test under ThreadSanitizer"
# Without address randomisation: this TSan cannot map its shadow memory under a kernel's high entropy.
TSAN_OPTIONS="suppressions=$REPO_DIR/tests/stress/tsan.supp:halt_on_error=1" \
  setarch "$(uname -m)" -R "$TSAN_BUILD_DIR/tests/stress/vorlith_stress_tests"
