#!/usr/bin/env bash
# Installs what Tarvin needs, builds it, prepares a demo start-up directory
# (demo/run: DOS-edition FK data and a config_kvr.ini that points at it, with
# sending off) and starts the window there. "KVR zasilenie F-K" then makes a
# real package in demo/run. An existing demo/run/config_kvr.ini is kept.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"

bash scripts/install-deps.sh

BUILD_DIR="${BUILD_DIR:-build}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
cmake -S . -B "$BUILD_DIR" -G Ninja
cmake --build "$BUILD_DIR" --target tarvin tarvin-fkgen

RUN="$ROOT/demo/run"
mkdir -p "$RUN"

# The unit's FK data, as the DOS edition keeps it.
if [ ! -f "$RUN/fk/kpk.dbf" ] || [ ! -f "$RUN/fk/kso.dbf" ]; then
    "$BUILD_DIR/tools/fkgen/tarvin-fkgen" --demo "$RUN/fk"
fi
# The same unit as the Windows edition keeps it, in a Firebird database
# (see the README for switching the demo to it).
if [ ! -f "$RUN/fk-windows/fk.fdb" ]; then
    bash demo/make-windows-fk.sh "$RUN/fk-windows" >/dev/null
fi
mkdir -p "$RUN/archiwum" "$RUN/place" "$RUN/place-archiwum"

# The settings: the defaults, with the FK data above, the DOS edition, code
# page 852 ("Latin") and sending off. Windows-1250 text with CR LF line ends;
# every value here is plain ASCII.
if [ ! -f "$RUN/config_kvr.ini" ]; then
    case "$RUN" in
        *'^'*) echo "run-demo.sh: the path $RUN cannot go into config_kvr.ini (it holds '^')." >&2; exit 1 ;;
    esac
    {
        line() { printf '%s^%s^%s\r\n' "$1" "$2" "$3"; }
        line sUSER userKVR edtUzytkownik
        line sHASLO '' edtHaslo1
        line sSERVER_FTP '' edtFTP
        line sSCIEZKA_FTP '' edtSciezkaFTP
        line iPORT_FTP 21 edtPort
        line sWERSJA_KVR 10 edtWersjaKVR
        line sKOD_WOJ 'B - podlaskie' cmbWoj
        line sNUMER_JEDN 1000000 edtNumerJedn
        line iFK_DZIEN 14 edtDzienFK
        line sFK_KATALOG "$RUN/fk" edtFK
        line sFK_ARCH "$RUN/archiwum" edtArchFK
        line iFK_KOD 2 cmbKodFK
        line sPLACE_KATALOG "$RUN/place" edtPlace
        line sPLACE_ARCH "$RUN/place-archiwum" edtPlaceArch
        line iPLACE_KOD 2 cmbKodPlace
        line sROK "$(date +%Y)" edtRok
        line iWYSLIJFTP 0 chbFTP
        line iFK_WINDOWS 0 chbWindows
        line iFK_DOD_ZNAK 1 chbDodNumer
        line iFK_WYD '1300,' edtGenWyd
        line iFK_DOCH '1301,' edtGenDoch
        line iFK_PLAN '998,' edtGenPlan
        line iFK_ZAN '998,' edtGenZan
        line sFK_CZESC 85 edtGenCzesc
        line sFK_OPER Operator edtGenOper
        line sFK_UZYTKOWNIK SYSDBA edtUzytkownikFK
    } > "$RUN/config_kvr.ini.new"
    mv "$RUN/config_kvr.ini.new" "$RUN/config_kvr.ini"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run-demo.sh: no display (DISPLAY or WAYLAND_DISPLAY) to show the window on." >&2
    echo "The demo directory is ready: cd $RUN && $BUILD_DIR/src/tarvin" >&2
    echo "or, without a window: cd $RUN && $BUILD_DIR/src/tarvin feed --period 1" >&2
    exit 1
fi

cd "$RUN"
exec "$BUILD_DIR/src/tarvin"
