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
#      row carries) against the feed without it, for two shapes of the
#      account lists: the wide lists of figure 1 (84% of the chart) and
#      narrow ones (one chapter of each list, so that 94% of the balances
#      records belong to no written account and the summary has most to
#      do): the export of both statements with and without the summary, in
#      fresh processes taken in turn (3 * RUNS pairs of each shape), medians
#      of the time and of the peak memory of each;
#   7. a whole feed with the narrow lists against reading kpk.dbf and
#      kso.dbf from the page cache (`cat` to /dev/null), and its peak
#      memory against a tenth of kso.dbf; for the record, the part of it
#      that 7z alone takes on its two statements;
#   8. `tarvin changes` with twelve delivered months (packages of periods
#      1 to 12 made by the feed and moved into FK_ARCH as sent) against one
#      feed of period 9 without the archiver (a 7z that does nothing: the
#      feed ends when it finds no archive, after both statements).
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
# The narrow lists take one chapter (75411) of 1300, 201 and 998: 6% of
# the records. (On this chart "130," takes all of 1300 and 1301: lists of
# a few short prefixes are as wide as those of figure 1.)
WIDE=1300,1301,998,201
NARROW=1300-75411,201-75411,998-75411
start_dir() { # DIR WYD DOCH PLAN ZAN
    mkdir -p "$1"
    line() { printf '%s^%s^%s\r\n' "$1" "$2" "$3"; }
    {
    line sUSER userKVR edtUzytkownik
    line iPORT_FTP 21 edtPort
    line sWERSJA_KVR 10 edtWersjaKVR
    line sKOD_WOJ 'B - podlaskie' cmbWoj
    line sNUMER_JEDN 1000000 edtNumerJedn
    line sFK_KATALOG "$DATA" edtFK
    line sFK_ARCH "$1-arch" edtArchFK
    line iFK_KOD 2 cmbKodFK
    line sPLACE_KATALOG "$1-place" edtPlace
    line sPLACE_ARCH "$1-place-arch" edtPlaceArch
    line sROK 2010 edtRok
    line iWYSLIJFTP 0 chbFTP
    line iFK_WINDOWS 0 chbWindows
    line iFK_WYD "$2," edtGenWyd
    line iFK_DOCH "$3," edtGenDoch
    line iFK_PLAN "$4," edtGenPlan
    line iFK_ZAN "$5," edtGenZan
    line sFK_CZESC 85 edtGenCzesc
    } >"$1/config_kvr.ini"
}
START="$WORK/start"
start_dir "$START" 1300 1301 998 201
NARROW_START="$WORK/start-narrow"
start_dir "$NARROW_START" 1300-75411 201-75411 998-75411 998-75411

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
echo "== 6. the feed summary: the export of both statements with and without it, both list shapes"
# The only part of a feed that the summary changes; fresh processes in
# turn, as each feed is one. Each prints its time and its peak memory.
export_run() { # LISTS [--without-summary] -> "ms MiB"
    "$BUILD/bench/bench_dos_export" "$DATA" --period $PERIOD --lists "$1" --reads 0 ${2:-} |
        sed -n -e 's/^both statements (exportStatements): \([0-9]*\) ms.*/\1/p' \
            -e 's/^peak memory \([0-9]*\) MiB/\1/p' | paste -sd' '
}
declare -A with_ms without_ms with_mib without_mib
for shape in wide narrow; do
    lists=$WIDE
    [ $shape = narrow ] && lists=$NARROW
    for run in $(seq $((3 * RUNS))); do
        read -r ms mib < <(export_run "$lists")
        read -r ms0 mib0 < <(export_run "$lists" --without-summary)
        echo "  $shape pair $run: $ms ms, $mib MiB with the summary; $ms0 ms, $mib0 MiB without"
        with_ms[$shape]+="$ms " without_ms[$shape]+="$ms0 " with_mib[$shape]+="$mib " without_mib[$shape]+="$mib0 "
    done
done

echo
echo "== 7. a whole feed with the narrow lists against reading both files from the page cache"
cat "$DATA/kpk.dbf" "$DATA/kso.dbf" >/dev/null
narrow_runs=() narrow_rss=() cat_runs=()
for run in $(seq "$RUNS"); do
    rm -f "$NARROW_START"/*.zip "$NARROW_START"/*.md5 "$NARROW_START"/*.sem
    read -r wall kib < <(cd "$NARROW_START" &&
        /usr/bin/time -f "%e %M" "$TARVIN" feed --period $PERIOD 2>&1 >/dev/null | tail -n 1)
    read -r cat_wall < <(/usr/bin/time -f "%e" cat "$DATA/kpk.dbf" "$DATA/kso.dbf" 2>&1 >/dev/null | tail -n 1)
    echo "  narrow feed run $run: $wall s, peak $((kib / 1024)) MiB; cat of both files $cat_wall s"
    narrow_runs+=("$wall") narrow_rss+=("$kib") cat_runs+=("$cat_wall")
done
# What of the narrow feed is not the reading: 7z alone on its two
# statements, as in figure 1.
zip="$(ls "$NARROW_START"/*.zip | head -n 1)"
id="$(basename "$zip" .zip)"
mkdir -p "$WORK/narrow-alone"
"$SEVENZIP" x -y -o"$WORK/narrow-alone" "$zip" >/dev/null
narrow_7z_runs=()
for run in $(seq "$RUNS"); do
    rm -f "$WORK/narrow-alone/alone.zip"
    read -r wall < <(cd "$WORK/narrow-alone" &&
        /usr/bin/time -f "%e" "$SEVENZIP" a -tzip alone.zip "$id" 2>&1 >/dev/null | tail -n 1)
    echo "  7z alone on the narrow feed's statements run $run: $wall s"
    narrow_7z_runs+=("$wall")
done
rm -rf "$WORK/narrow-alone"
# A second's hundredths are too coarse for the page-cache read: it is
# timed again by hyperfine.
hyperfine --style basic --runs $((3 * RUNS)) --warmup 1 --export-json "$WORK/cat.json" -n cat "cat $DATA/kpk.dbf $DATA/kso.dbf >/dev/null"

echo
echo "== 8. tarvin changes, twelve delivered months, against a feed without the archiver"
CHANGES_START="$WORK/start-changes"
start_dir "$CHANGES_START" 1300 1301 998 201
for month in $(seq 12); do
    (cd "$CHANGES_START" &&
        "$TARVIN" feed --period "$month" --date "2010-$(printf %02d "$month")-10" >/dev/null 2>&1)
done
mkdir -p "$CHANGES_START-arch"
mv "$CHANGES_START"/*.zip "$CHANGES_START"/*.md5 "$CHANGES_START"/*.sem "$CHANGES_START-arch/"
mkdir -p "$WORK/no-archiver"
printf '#!/bin/sh\nexit 0\n' >"$WORK/no-archiver/7z"
chmod +x "$WORK/no-archiver/7z"
changes_runs=() changes_rss=() bare_runs=()
for run in $(seq "$RUNS"); do
    read -r wall kib < <(cd "$CHANGES_START" &&
        /usr/bin/time -f "%e %M" "$TARVIN" changes 2>&1 >/dev/null | tail -n 1)
    changes_runs+=("$wall") changes_rss+=("$kib")
    read -r bare < <(cd "$START" && PATH="$WORK/no-archiver:$PATH" \
        /usr/bin/time -f "%e" "$TARVIN" feed --period $PERIOD 2>&1 >/dev/null | tail -n 1)
    rm -rf "$START"/*F10EF*
    bare_runs+=("$bare")
    echo "  changes run $run: $wall s, peak $((kib / 1024)) MiB; feed without the archiver $bare s"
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
narrow_feed="$(median "${narrow_runs[@]}")"
narrow_kib="$(median "${narrow_rss[@]}")"
narrow_7z="$(median "${narrow_7z_runs[@]}")"
cat_wall="$(field "$WORK/cat.json" cat median)"
changes="$(median "${changes_runs[@]}")"
changes_kib="$(median "${changes_rss[@]}")"
bare_feed="$(median "${bare_runs[@]}")"
# shellcheck disable=SC2086
for shape in wide narrow; do
    declare "w_ms_$shape=$(median ${with_ms[$shape]})" "wo_ms_$shape=$(median ${without_ms[$shape]})"
    declare "w_mib_$shape=$(median ${with_mib[$shape]})" "wo_mib_$shape=$(median ${without_mib[$shape]})"
done

echo
echo "== figures (medians of $RUNS runs; user times are means)"
printf '%-58s %10s   %s\n' "figure" "value" "reference"
printf '%-58s %8.3f s   7z alone %.3f s\n' "1. feed, period $PERIOD, both statements" "$feed" "$alone"
printf '%-58s %6d MiB   kso.dbf / 2 = %d MiB\n' "2. peak resident memory of the feed" $((rss_kib / 1024)) $((kso_kib / 2048))
printf '%-58s %8.3f s   dbview %.3f s\n' "3. tarvin account-map" "$map" "$dbview"
printf '%-58s %8.3f s   md5sum %.3f s\n' "4. md5OfFile, 1 GiB, wall" "$md5_wall" "$md5sum_wall"
printf '%-58s %8.3f s   md5sum %.3f s\n' "   user time" "$md5_user" "$md5sum_user"
printf '%-58s %8.3f s   limit 0.500 s\n' "5. start-up to the window's first paint (whole process)" "$startup"
for shape in wide narrow; do
    w="w_ms_$shape" wo="wo_ms_$shape" wm="w_mib_$shape" wom="wo_mib_$shape"
    printf '%-58s %6d ms    without it %d ms\n' "6. export with its summary, $shape lists" "${!w}" "${!wo}"
    printf '%-58s %6d MiB   without it %d MiB\n' "   peak memory" "${!wm}" "${!wom}"
done
printf '%-58s %8.3f s   cat of both files %.3f s\n' "7. feed with the narrow lists" "$narrow_feed" "$cat_wall"
printf '%-58s %8.3f s   of the feed above\n' "   7z alone on its two statements" "$narrow_7z"
printf '%-58s %6d MiB   kso.dbf / 10 = %d MiB\n' "   its peak resident memory" $((narrow_kib / 1024)) $((kso_kib / 10240))
printf '%-58s %8.3f s   feed without 7z %.3f s\n' "8. tarvin changes, twelve delivered months" "$changes" "$bare_feed"
printf '%-58s %6d MiB\n' "   its peak resident memory" $((changes_kib / 1024))
echo
echo "== ratios (goal in brackets)"
echo "1. feed / 7z alone:                        $(ratio "$feed" "$alone")  (<= 1.20)"
echo "2. peak memory / (kso.dbf / 2):            $(ratio "$rss_kib" "$((kso_kib / 2))")  (<= 1.00)"
echo "3. account-map / dbview:                   $(ratio "$map" "$dbview")  (<= 1.00)"
echo "4. md5OfFile / md5sum, wall:               $(ratio "$md5_wall" "$md5sum_wall")  (<= 1.05)"
echo "   md5OfFile / md5sum, user:               $(ratio "$md5_user" "$md5sum_user")  (<= 1.05)"
echo "5. start-up / 0.5 s:                       $(ratio "$startup" 0.5)  (well under 1)"
echo "6. export with summary / without, wide:    $(ratio "$w_ms_wide" "$wo_ms_wide")  (<= 1.20)"
echo "   peak memory, wide:                      $(ratio "$w_mib_wide" "$wo_mib_wide")  (<= 1.20)"
echo "   export with summary / without, narrow:  $(ratio "$w_ms_narrow" "$wo_ms_narrow")  (<= 1.20)"
echo "   peak memory, narrow:                    $(ratio "$w_mib_narrow" "$wo_mib_narrow")  (<= 1.20)"
echo "7. narrow feed / cat of both files:        $(ratio "$narrow_feed" "$cat_wall")  (<= 5.00)"
echo "   of it 7z alone / cat of both files:     $(ratio "$narrow_7z" "$cat_wall")"
echo "   its peak memory / (kso.dbf / 10):       $(ratio "$narrow_kib" "$((kso_kib / 10))")  (<= 1.00)"
echo "8. changes (12 months) / feed without 7z:  $(ratio "$changes" "$bare_feed")  (<= 2.00)"
