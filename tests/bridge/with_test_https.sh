#!/usr/bin/env bash
# Runs a test command against a throw-away HTTPS server on 127.0.0.1 whose test CA is trusted only
# inside a private mount namespace. Exits 77 (skipped) where that namespace cannot be made.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
server_pid=""

cleanup() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

if [ "$(id -u)" != 0 ] || ! unshare -m --propagation private true 2>/dev/null; then
    echo "SKIPPED: trusting a test CA needs root and a private mount namespace"
    exit 77
fi

bash "$here/../support/make-test-certificates.sh" "$work"

mkdir -p "$work/root" "$work/home"
python3 "$here/csd_server.py" "$work/root" "$work/server.crt" "$work/server.key" "$work/port" &
server_pid=$!

for _ in $(seq 1 200); do [ -f "$work/port" ] && break; sleep 0.05; done
[ -f "$work/port" ] || { echo "test HTTPS server did not start"; exit 1; }

port="$(cat "$work/port")"
export VORLITH_PAGE_HOST="127.0.0.1:$port"
export VORLITH_TEST_SERVER="https://127.0.0.1:$port"
export VORLITH_TEST_DOCROOT="$work/root"
export VORLITH_TEST_HOME="$work/home"

unshare -m --propagation private sh -c 'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"' \
    "$work/bundle.crt" "$@"
