#!/usr/bin/env bash
# Installs every Debian package that Tarvin needs to build, run and test.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

PACKAGES=(
    # build
    build-essential cmake ninja-build pkg-config clang clang-format
    libgtest-dev libgmock-dev libbenchmark-dev
    # fuzzing and sanitizers with clang: the runtimes (libFuzzer, ASan) and
    # llvm-symbolizer for readable reports
    libclang-rt-14-dev llvm
    # window and core
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
    fonts-liberation
    # dBASE files, password protection, SFTP, reading package archives,
    # digests of delivered statements
    libshp-dev libsodium-dev libssh-dev libssl-dev libzip-dev
    # Firebird: the client library and its headers (the Windows edition's FK
    # database), the embedded engine that opens a local database file, and
    # isql-fb for the demo and test databases; the server binary for the test
    # that reaches a database over the network (the test runs its own server
    # on a free loopback port)
    firebird3.0-server-core firebird3.0-utils firebird-dev firebird3.0-server
    # the archiver
    p7zip-full
    # tests: a second dBASE writer, the SFTP test server, screenshots
    gdal-bin python3-asyncssh xvfb xauth imagemagick
    # tests: OpenSSH's own server for the SFTP client, ssh-keygen for fingerprints
    openssh-server openssh-client
    # driving the window under Xvfb for screenshots
    xdotool
    # the Debian package: its icons, its checks, the shared-library dependencies
    librsvg2-bin dpkg-dev lintian desktop-file-utils appstream
    # benchmarks
    hyperfine dbview time
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ "${#missing[@]}" -gt 0 ]; then
    $SUDO apt-get update
    $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
