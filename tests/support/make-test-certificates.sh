#!/usr/bin/env bash
# Makes a throw-away certificate authority and a server certificate for 127.0.0.1 in the given
# folder, plus bundle.crt: the system's trusted bundle with that authority added, for bind-mounting.
set -euo pipefail

out="${1:?usage: make-test-certificates.sh FOLDER}"
mkdir -p "$out"
cd "$out"

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -keyout ca.key -out ca.crt -subj "/CN=Vorlith throw-away test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null

cat > server.ext <<'EXT'
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1
EXT

openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
  -extfile server.ext -out server.crt 2>/dev/null

cat /etc/ssl/certs/ca-certificates.crt ca.crt > bundle.crt
rm -f server.csr server.ext ca.srl
