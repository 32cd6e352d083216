#!/usr/bin/env bash
# All benchmarks, each figure printed as a ratio against its reference
# measured in the same run (medians of RUNS runs: hyperfine, and for the feed
# and 7z alone, runs of the two in turn under /usr/bin/time):
#   1. a batch-mode feed of both statements, period 9 (export, 7z, digest,
#      semaphore), against `7z a -tzip` alone on the same two statement files;
#   2. the peak resident memory of that feed against half the size of kso.dbf;
#   3. `tarvin account-map` against `dbview -b kpk.dbf > /dev/null`;
#   4. md5OfFile against coreutils' md5sum on a 1 GiB file (wall and user time);
#   5. the window's start-up to its first paint (offscreen) against 0.5 s;
#   6. the feed with its summary (statement totals, the balances records no
#      row carries) against the feed without it: the export of both
#      statements with and without the summary, in fresh processes taken in
#      turn (3 * RUNS pairs), the median of the differences added to the
#      feed without it.
#
#   bash bench/run-all.sh [BUILD_DIR]
#
# BUILD_DIR defaults to ./build (configure it with -DCMAKE_BUILD_TYPE=Release
# or RelWithDebInfo). The synthetic FK (100,000 chart accounts, 1,000,000
# balances records, about 420 MB) and the 1 GiB file are made once in
# TARVIN_BENCH_DATA (default /tmp/tarvin-bench) and reused; everything else
# goes to a temporary directory that is removed. RUNS (default 3) sets the
# number of timed runs of each command.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
BUILD="${1:-build}"
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
DATA="${TARVIN_BENCH_DATA:-/tmp/tarvin-bench}"
RUNS="${RUNS:-3}"
PERIOD=9

for tool in hyperfine 7z md5sum dbview python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "run-all.sh: $tool is missing" >&2; exit 2; }
done

echo "== building in $BUILD"
cmake --build "$BUILD" --target tarvin tarvin-fkgen bench_md5_file bench_dos_export bench_startup -- -j2 >/dev/null
TARVIN="$BUILD/src/tarvin"
SEVENZIP="$(command -v 7z)"

mkdir -p "$DATA"
if [ ! -f "$DATA/kso.dbf" ] || [ ! -f "$DATA/kpk.dbf" ]; then
    echo "== writing the synthetic FK into $DATA"
    "$BUILD/tools/fkgen/tarvin-fkgen" --synthetic "$DATA" --accounts 100000 --balances 1000000 --seed 1
fi
if [ "$(stat -c %s "$DATA/random-1GiB.bin" 2>/dev/null || echo 0)" != 1073741824 ]; then
    echo "== writing 1 GiB of random bytes into $DATA"
    head -c 1073741824 /dev/urandom >"$DATA/random-1GiB.bin"
fi

WORK="$(mktemp -d "${TMPDIR:-/tmp}/tarvin-bench-run.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
export XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -p "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"

# START with the synthetic FK, sending off; the lists take 84% of the chart
# (1300, 1301, 998 and 201 of its 1300, 1301, 998, 201 and 101 accounts).
START="$WORK/start"
mkdir -p "$START"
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
    line iFK_ZAN '201,' edtGenZan
    line sFK_CZESC 85 edtGenCzesc
} >"$START/config_kvr.ini"

# hyperfine JSON, command name, field -> value; "median" in seconds.
field() {
    python3 -c 'import json,sys
for r in json.load(open(sys.argv[1]))["results"]:
    if r["command"] == sys.argv[2]: print("%.6f" % r[sys.argv[3]])' "$1" "$2" "$3"
}
ratio() { python3 -c 'import sys; print("%.2f" % (float(sys.argv[1]) / float(sys.argv[2])))' "$1" "$2"; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
HF=(hyperfine --style basic --runs "$RUNS" --warmup 1)

echo
echo "== 1. and 2. feed (period $PERIOD, both statements) against 7z alone, and its peak memory"
# One feed makes the two statements for 7z alone (and warms the caches).
rm -f "$START"/*.zip "$START"/*.md5 "$START"/*.sem
(cd "$START" && "$TARVIN" feed --period $PERIOD >/dev/null 2>&1)
zip="$(ls "$START"/*.zip | head -n 1)"
id="$(basename "$zip" .zip)"
mkdir -p "$WORK/alone"
"$SEVENZIP" x -y -o"$WORK/alone" "$zip" >/dev/null
ls -l "$WORK/alone/$id"
(cd "$WORK/alone" && "$SEVENZIP" a -tzip alone.zip "$id" >/dev/null)
# The two alternate, so that a change in the machine's load touches both.
feed_runs=() alone_runs=() rss=()
for run in $(seq "$RUNS"); do
    rm -f "$START"/*.zip "$START"/*.md5 "$START"/*.sem "$WORK/alone/alone.zip"
    read -r wall user sys kib < <(cd "$START" &&
        /usr/bin/time -f "%e %U %S %M" "$TARVIN" feed --period $PERIOD 2>&1 >/dev/null | tail -n 1)
    echo "  feed    run $run: $wall s (user $user s, system $sys s, 7z included), peak $((kib / 1024)) MiB"
    feed_runs+=("$wall") rss+=("$kib")
    read -r wall user sys < <(cd "$WORK/alone" &&
        /usr/bin/time -f "%e %U %S" "$SEVENZIP" a -tzip alone.zip "$id" 2>&1 >/dev/null | tail -n 1)
    echo "  7z      run $run: $wall s (user $user s, system $sys s)"
    alone_runs+=("$wall")
done
rm -rf "$WORK/alone"
kso_kib=$(($(stat -c %s "$DATA/kso.dbf") / 1024))

echo
echo "== 3. account map against dbview"
"${HF[@]}" --export-json "$WORK/map.json" \
    -n account-map "cd $START && $TARVIN account-map >/dev/null 2>&1" \
    -n dbview "dbview -b $DATA/kpk.dbf >/dev/null"

echo
echo "== 4. md5OfFile against md5sum, 1 GiB"
ours="$("$BUILD/bench/bench_md5_file" "$DATA/random-1GiB.bin" | cut -d' ' -f1)"
theirs="$(md5sum "$DATA/random-1GiB.bin" | cut -d' ' -f1)"
if [ "$ours" != "$theirs" ]; then
    echo "digests differ: $ours (md5OfFile) and $theirs (md5sum)" >&2
    exit 1
fi
"${HF[@]}" --export-json "$WORK/md5.json" \
    -n md5OfFile "$BUILD/bench/bench_md5_file $DATA/random-1GiB.bin" \
    -n md5sum "md5sum $DATA/random-1GiB.bin"

echo
echo "== 5. start-up to the first paint of the window (offscreen)"
(cd "$START" && QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_startup")
"${HF[@]}" --export-json "$WORK/startup.json" \
    -n startup "cd $START && QT_QPA_PLATFORM=offscreen $BUILD/bench/bench_startup >/dev/null 2>&1"

echo
echo "== 6. the feed summary: the export of both statements with and without it"
# The only part of a feed that the summary changes; fresh processes in
# turn, as each feed is one.
summary_diffs=()
for run in $(seq $((3 * RUNS))); do
    with="$("$BUILD/bench/bench_dos_export" "$DATA" --period $PERIOD --lists 1300,1301,998,201 --reads 0 |
        sed -n 's/^both statements (exportStatements): \([0-9]*\) ms.*/\1/p')"
    without="$("$BUILD/bench/bench_dos_export" "$DATA" --period $PERIOD --lists 1300,1301,998,201 --reads 0 \
        --without-summary | sed -n 's/^both statements (exportStatements): \([0-9]*\) ms.*/\1/p')"
    echo "  pair $run: $with ms with the summary, $without ms without"
    summary_diffs+=("$((with - without))")
done

echo
echo "== for the record: the export alone (reading once, writing both statements)"
"$BUILD/bench/bench_dos_export" "$DATA" --period $PERIOD --lists 1300,1301,998,201 --reads "$RUNS"

feed="$(median "${feed_runs[@]}")"
alone="$(median "${alone_runs[@]}")"
rss_kib="$(median "${rss[@]}")"
map="$(field "$WORK/map.json" account-map median)"
dbview="$(field "$WORK/map.json" dbview median)"
md5_wall="$(field "$WORK/md5.json" md5OfFile median)"
md5sum_wall="$(field "$WORK/md5.json" md5sum median)"
md5_user="$(field "$WORK/md5.json" md5OfFile user)"
md5sum_user="$(field "$WORK/md5.json" md5sum user)"
startup="$(field "$WORK/startup.json" startup median)"
summary_ms="$(median "${summary_diffs[@]}")"
without_summary="$(python3 -c 'import sys; print("%.3f" % (float(sys.argv[1]) - float(sys.argv[2]) / 1000))' "$feed" "$summary_ms")"

echo
echo "== figures (medians of $RUNS runs; user times are means)"
printf '%-58s %10s   %s\n' "figure" "value" "reference"
printf '%-58s %8.3f s   7z alone %.3f s\n' "1. feed, period $PERIOD, both statements" "$feed" "$alone"
printf '%-58s %6d MiB   kso.dbf / 2 = %d MiB\n' "2. peak resident memory of the feed" $((rss_kib / 1024)) $((kso_kib / 2048))
printf '%-58s %8.3f s   dbview %.3f s\n' "3. tarvin account-map" "$map" "$dbview"
printf '%-58s %8.3f s   md5sum %.3f s\n' "4. md5OfFile, 1 GiB, wall" "$md5_wall" "$md5sum_wall"
printf '%-58s %8.3f s   md5sum %.3f s\n' "   user time" "$md5_user" "$md5sum_user"
printf '%-58s %8.3f s   limit 0.500 s\n' "5. start-up to the window's first paint (whole process)" "$startup"
printf '%-58s %8.3f s   without it %.3f s (%d ms less)\n' "6. feed with its summary (figure 1)" "$feed" "$without_summary" "$summary_ms"
echo
echo "== ratios (goal in brackets)"
echo "1. feed / 7z alone:                        $(ratio "$feed" "$alone")  (<= 1.20)"
echo "2. peak memory / (kso.dbf / 2):            $(ratio "$rss_kib" "$((kso_kib / 2))")  (<= 1.00)"
echo "3. account-map / dbview:                   $(ratio "$map" "$dbview")  (<= 1.00)"
echo "4. md5OfFile / md5sum, wall:               $(ratio "$md5_wall" "$md5sum_wall")  (<= 1.05)"
echo "   md5OfFile / md5sum, user:               $(ratio "$md5_user" "$md5sum_user")  (<= 1.05)"
echo "5. start-up / 0.5 s:                       $(ratio "$startup" 0.5)  (well under 1)"
echo "6. feed with summary / without:            $(ratio "$feed" "$without_summary")  (<= 1.05)"
