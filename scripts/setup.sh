#!/usr/bin/env bash
# Installs everything Vorlith needs on a fresh Debian 12 machine and builds JUCE 8.0.6 once.
# Idempotent: a stamp in the JUCE prefix skips the long build on later runs.
set -euo pipefail

JUCE_VERSION="8.0.6+ds-2"
JUCE_PREFIX="${VORLITH_JUCE_PREFIX:-/opt/vorlith/juce-8.0.6}"
WORK="${VORLITH_DEPS_WORK:-/var/tmp/vorlith-deps}"

step() { printf '==> %s\n' "$*"; }

# The Debian mirror this machine's own apt sources use for its release.
debian_mirror() {
  local file uri=""
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    uri="$(awk '/^URIs:/ { u = $2 } /^Suites:/ { if ($0 ~ /[ \t]bookworm([ \t]|$)/ && u != "") { print u; exit } }' "$file")"
    [ -n "$uri" ] && break
  done
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri="$(awk '$1 == "deb" { i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ } if ($(i + 1) == "bookworm") { print $i; exit } }' /etc/apt/sources.list)"
  fi
  printf '%s\n' "$uri"
}

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  build-essential cmake pkg-config dpkg-dev patch ca-certificates
  libcsound64-dev csound
  libwebkit2gtk-4.1-dev libgtk-3-dev libcurl4-openssl-dev libasound2-dev
  libfreetype-dev libfontconfig1-dev
  libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
  libjpeg-dev libpng-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xclip xauth openssl python3 util-linux
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  step "installing Debian packages: ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  step "Debian packages already installed"
fi

stamp="$JUCE_PREFIX/.vorlith-juce-stamp"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$JUCE_VERSION" ]; then
  step "JUCE $JUCE_VERSION already built in $JUCE_PREFIX"
  exit 0
fi

step "fetching the JUCE $JUCE_VERSION source package (private apt configuration; machine sources unchanged)"
apt_dir="$WORK/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/src"
mirror="${VORLITH_DEBIAN_MIRROR:-$(debian_mirror)}"
[ -n "$mirror" ] || { echo "no Debian mirror found in the apt sources; set VORLITH_DEBIAN_MIRROR" >&2; exit 1; }
echo "deb-src $mirror trixie main" > "$apt_dir/sources.list"
APT_OPTS=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=-"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
          -o "APT::Sandbox::User=root")
apt-get "${APT_OPTS[@]}" update -q
rm -rf "$apt_dir/src" && mkdir -p "$apt_dir/src"
(cd "$apt_dir/src" && apt-get "${APT_OPTS[@]}" source --download-only "juce=$JUCE_VERSION")
src="$WORK/juce-src"
rm -rf "$src"
dpkg-source -x "$apt_dir/src"/juce_*.dsc "$src"
# Debian's patch points the installed CMake config at /usr; undo only that one.
(cd "$src" && patch -R -p1 < debian/patches/debian_cmake.patch)

step "building JUCE $JUCE_VERSION into $JUCE_PREFIX (this takes several minutes)"
build="$WORK/juce-build"
rm -rf "$build"
cmake -S "$src" -B "$build" -DCMAKE_INSTALL_PREFIX="$JUCE_PREFIX" -DCMAKE_BUILD_TYPE=Release \
  -DJUCE_BUILD_EXTRAS=OFF -DJUCE_BUILD_EXAMPLES=OFF
cmake --build "$build" -j "$(nproc)"
$SUDO cmake --install "$build"
echo "$JUCE_VERSION" | $SUDO tee "$stamp" >/dev/null
step "JUCE ready in $JUCE_PREFIX"
