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

# Races hide in interleavings a plain run may pass through unharmed, so the concurrency stress test
# runs once more under ThreadSanitizer, in a build of its own (that target only: the instrumented
# JUCE modules cost minutes). Csound is not instrumented; tsan.supp may list its library only.
REPO_DIR="$(pwd)"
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

# The editor tests need a display: a private Xvfb serves them and goes when this script ends.
if [ -z "${DISPLAY:-}" ]; then
  display_file="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -f "$display_file"' EXIT
  # Xvfb writes its display number once it accepts clients.
  for _ in $(seq 1 200); do [ -s "$display_file" ] && break; sleep 0.1; done
  [ -s "$display_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(cat "$display_file")"
  echo "==> Xvfb serving $DISPLAY"
fi

echo "==> running the tests"
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)" --timeout 600
