#!/usr/bin/env bash
# Builds the Debian package dist/tarvin_<version>_amd64.deb and checks it
# with lintian (an error fails the script).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD_DIR="${DEB_BUILD_DIR:-build-deb}"
# Debian's own hardening flags (stack protector, fortified functions,
# read-only relocations, immediate binding).
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CFLAGS CXXFLAGS LDFLAGS

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTARVIN_BUILD_TESTS=OFF -DTARVIN_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr
cmake --build "$BUILD_DIR" -j "$(nproc)"
rm -rf "$BUILD_DIR/dist"
(cd "$BUILD_DIR" && cpack -G DEB)

mkdir -p dist
rm -f dist/tarvin_*.deb
cp "$BUILD_DIR"/dist/tarvin_*_amd64.deb dist/
deb=$(ls dist/tarvin_*_amd64.deb)
echo "Pakiet: $deb"
lintian --fail-on error --info "$deb"
