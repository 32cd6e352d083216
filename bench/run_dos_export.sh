#!/usr/bin/env bash
# The DOS-edition export benchmark: a synthetic FK of 100,000 chart accounts
# and 1,000,000 balances records (made once, then reused), both statements,
# with the peak memory from /usr/bin/time -v and, for scale, the time dbview
# takes only to print kso.dbf.
#   bench/run_dos_export.sh [BUILD_DIR] [DATA_DIR]
set -euo pipefail
BUILD=${1:-build}
DATA=${2:-$BUILD/bench/fk-synthetic}

ninja -C "$BUILD" tarvin-fkgen bench_dos_export >/dev/null
if [ ! -f "$DATA/kso.dbf" ] || [ ! -f "$DATA/kpk.dbf" ]; then
    "$BUILD/tools/fkgen/tarvin-fkgen" --synthetic "$DATA" --accounts 100000 --balances 1000000 --seed 1
fi
ls -l "$DATA"

/usr/bin/time -v "$BUILD/bench/bench_dos_export" "$DATA" --period 12 2>"$BUILD/bench/time.txt"
grep -E "Elapsed \(wall clock\)|Maximum resident set size" "$BUILD/bench/time.txt"

if command -v dbview >/dev/null; then
    echo "dbview -b kso.dbf (printing only):"
    /usr/bin/time -f "  %e s, %M KiB" dbview -b "$DATA/kso.dbf" >/dev/null
fi
