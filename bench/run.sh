#!/usr/bin/env bash
# Package benchmarks, each the median of 3 runs (hyperfine), printed as ratios:
#  1. md5OfFile against coreutils' md5sum on the same 1 GiB file;
#  2. a whole batch-mode feed (both statements from a synthetic FK of 100,000
#     chart accounts and 1,000,000 balances records, 7z, digest, semaphore)
#     against `7z a -tzip` alone on the same two statement files.
#   bench/run.sh [BUILD_DIR] [DATA_DIR]
# The FK data is made once in DATA_DIR (default BUILD_DIR/bench/fk-synthetic)
# and reused; everything else goes to a temporary directory that is removed.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
BUILD="${1:-build}"
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
DATA="${2:-$BUILD/bench/fk-synthetic}"
case "$DATA" in /*) ;; *) DATA="$ROOT/$DATA" ;; esac

cmake --build "$BUILD" --target tarvin tarvin-fkgen bench_md5_file -- -j2 >/dev/null
TARVIN="$BUILD/src/tarvin"
SEVENZIP="$(command -v 7z)"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/tarvin-bench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

median() {  # hyperfine JSON, command name -> median seconds
    python3 -c 'import json,sys
for r in json.load(open(sys.argv[1]))["results"]:
    if r["command"] == sys.argv[2]: print("%.6f" % r["median"])' "$1" "$2"
}
ratio() { python3 -c 'import sys; print("%.2f" % (float(sys.argv[1]) / float(sys.argv[2])))' "$1" "$2"; }

echo "== md5OfFile against md5sum, 1 GiB of random bytes"
head -c 1073741824 /dev/urandom > "$WORK/big.bin"
ours="$("$BUILD/bench/bench_md5_file" "$WORK/big.bin" | cut -d' ' -f1)"
theirs="$(md5sum "$WORK/big.bin" | cut -d' ' -f1)"
if [ "$ours" != "$theirs" ]; then
    echo "digests differ: $ours (md5OfFile) and $theirs (md5sum)" >&2
    exit 1
fi
hyperfine --style basic --warmup 1 --runs 3 --export-json "$WORK/md5.json" \
    -n md5OfFile "$BUILD/bench/bench_md5_file $WORK/big.bin" \
    -n md5sum "md5sum $WORK/big.bin"
rm -f "$WORK/big.bin"
md5_ours="$(median "$WORK/md5.json" md5OfFile)"
md5_theirs="$(median "$WORK/md5.json" md5sum)"

echo "== batch-mode feed against 7z alone"
if [ ! -f "$DATA/kso.dbf" ] || [ ! -f "$DATA/kpk.dbf" ]; then
    "$BUILD/tools/fkgen/tarvin-fkgen" --synthetic "$DATA" --accounts 100000 --balances 1000000 --seed 1
fi
START="$WORK/start"
mkdir -p "$START" "$WORK/config"
export XDG_CONFIG_HOME="$WORK/config"
{
    line() { printf '%s^%s^%s\r\n' "$1" "$2" "$3"; }
    line sUSER userKVR edtUzytkownik
    line iPORT_FTP 21 edtPort
    line sWERSJA_KVR 10 edtWersjaKVR
    line sKOD_WOJ 'B - podlaskie' cmbWoj
    line sNUMER_JEDN 1000000 edtNumerJedn
    line sFK_KATALOG "$DATA" edtFK
    line sFK_ARCH "$WORK/arch" edtArchFK
    line iFK_KOD 2 cmbKodFK
    line sPLACE_KATALOG "$WORK/place" edtPlace
    line sPLACE_ARCH "$WORK/place-arch" edtPlaceArch
    line sROK 2010 edtRok
    line iWYSLIJFTP 0 chbFTP
    line iFK_WINDOWS 0 chbWindows
    line iFK_WYD '1300,' edtGenWyd
    line iFK_DOCH '1301,' edtGenDoch
    line iFK_PLAN '998,' edtGenPlan
    line iFK_ZAN '998,' edtGenZan
    line sFK_CZESC 85 edtGenCzesc
} > "$START/config_kvr.ini"

clean_packages="rm -f $START/*.zip $START/*.md5 $START/*.sem"
hyperfine --style basic --runs 3 --prepare "$clean_packages" --export-json "$WORK/feed.json" \
    -n feed "cd $START && $TARVIN feed --period 12 >/dev/null 2>&1"

# The same two statements, for 7z alone: one more feed, unpacked.
(cd "$START" && "$TARVIN" feed --period 12 >/dev/null 2>&1)
zip="$(ls "$START"/*.zip | head -n 1)"
id="$(basename "$zip" .zip)"
mkdir -p "$WORK/alone"
"$SEVENZIP" x -y -o"$WORK/alone" "$zip" >/dev/null
ls -l "$WORK/alone/$id"
hyperfine --style basic --runs 3 --prepare "rm -f $WORK/alone/alone.zip" --export-json "$WORK/7z.json" \
    -n 7z "cd $WORK/alone && $SEVENZIP a -tzip alone.zip $id >/dev/null"
feed="$(median "$WORK/feed.json" feed)"
alone="$(median "$WORK/7z.json" 7z)"

echo
echo "== medians of 3 runs"
printf '%-44s %10.3f s\n' "md5OfFile, 1 GiB" "$md5_ours" "md5sum, 1 GiB" "$md5_theirs" \
    "feed, 100,000 accounts / 1,000,000 balances" "$feed" "7z a -tzip, the same two statements" "$alone"
echo "md5OfFile / md5sum:      $(ratio "$md5_ours" "$md5_theirs")"
echo "feed / 7z alone:         $(ratio "$feed" "$alone")"
