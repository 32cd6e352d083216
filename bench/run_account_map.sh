#!/usr/bin/env bash
# The account map benchmark: a synthetic chart of 100,000 accounts (made
# once, then reused; tarvin-fkgen writes it in a few long ascending runs), the
# map written several times, also from a copy with the records shuffled,
# against reading kpk.dbf alone and, for scale, the time dbview takes to
# print the same file.
#   bench/run_account_map.sh [BUILD_DIR] [DATA_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
DATA="${2:-$BUILD/bench/fk-chart}"

cmake --build "$BUILD" --target tarvin-fkgen bench_account_map -- -j2 >/dev/null
if [ ! -f "$DATA/kpk.dbf" ]; then
    "$BUILD/tools/fkgen/tarvin-fkgen" --synthetic "$DATA" --accounts 100000 --balances 0 --seed 1
fi

/usr/bin/time -f "  whole process: %e s, %M KiB" "$BUILD/bench/bench_account_map" "$DATA" --runs 5

if command -v dbview >/dev/null; then
    for i in 1 2 3; do
        /usr/bin/time -f "  dbview -b kpk.dbf > /dev/null: %e s, %M KiB" dbview -b "$DATA/kpk.dbf" >/dev/null
    done
fi
