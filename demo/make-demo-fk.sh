#!/usr/bin/env bash
# Writes the demo FK data directory of the DOS edition (kpk.dbf, kso.dbf,
# texts in code page 852) with tarvin-fkgen. The data is made here, at
# set-up time, and is not kept in the repository.
#   demo/make-demo-fk.sh [BUILD_DIR] [TARGET_DIR]
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-$HERE/../build}
TARGET=${2:-$HERE/run/fk}
ninja -C "$BUILD" tarvin-fkgen >/dev/null
"$BUILD/tools/fkgen/tarvin-fkgen" --demo "$TARGET"
