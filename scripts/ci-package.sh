#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get, and uses the installed
# program as a finance office would: `tarvin --version`, then a batch feed
# with sending on from a fresh START that holds only config_kvr.ini (no SFTP
# client copied into it) against an SFTP server on 127.0.0.1. Then removes
# the package and checks that none of its files is left under /usr.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"

fail() { echo "ci-package: $*" >&2; exit 1; }

bash scripts/make-deb.sh
deb=$(ls "$ROOT"/dist/tarvin_*_amd64.deb)

export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get install -y "$deb"
files=$(dpkg -L tarvin | while read -r f; do [ -f "$f" ] || [ -L "$f" ] && echo "$f"; done)

WORK=$(mktemp -d)
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

[ "$(command -v tarvin)" = /usr/bin/tarvin ] || fail "tarvin is not /usr/bin/tarvin"
/usr/bin/tarvin --version

# The SFTP server: one user, a password, a host key of its own.
mkdir -p "$WORK/server" "$WORK/home" "$WORK/start" "$WORK/archiwum"
printf '%s' 'haslo-CI' > "$WORK/password"
/usr/bin/python3 tests/support/sftp_server.py --genkey "$WORK/hostkey"
/usr/bin/python3 tests/support/sftp_server.py --root "$WORK/server" --host-key "$WORK/hostkey" \
    --user kvr --password-file "$WORK/password" < /dev/null > "$WORK/server.out" 2> "$WORK/server.err" &
server_pid=$!
port=""
for _ in $(seq 1 100); do
    port=$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$WORK/server.out")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { cat "$WORK/server.err" >&2; fail "the SFTP server did not start"; }

# The unit's FK data (DOS edition), made by the build's generator.
build-deb/tools/fkgen/tarvin-fkgen --demo "$WORK/fk" > /dev/null

# START holds only the settings: sending on, the server above.
{
    line() { printf '%s^%s^%s\r\n' "$1" "$2" "$3"; }
    line sUSER kvr edtUzytkownik
    line sHASLO 'haslo-CI' edtHaslo1
    line sSERVER_FTP 127.0.0.1 edtFTP
    line sSCIEZKA_FTP / edtSciezkaFTP
    line iPORT_FTP "$port" edtPort
    line sWERSJA_KVR 10 edtWersjaKVR
    line sKOD_WOJ 'B - podlaskie' cmbWoj
    line sNUMER_JEDN 1000000 edtNumerJedn
    line iFK_DZIEN 14 edtDzienFK
    line sFK_KATALOG "$WORK/fk" edtFK
    line sFK_ARCH "$WORK/archiwum" edtArchFK
    line iFK_KOD 2 cmbKodFK
    line sPLACE_KATALOG "$WORK" edtPlace
    line sPLACE_ARCH "$WORK" edtPlaceArch
    line iPLACE_KOD 2 cmbKodPlace
    line sROK 2025 edtRok
    line iWYSLIJFTP 1 chbFTP
    line iFK_WINDOWS 0 chbWindows
    line iFK_DOD_ZNAK 1 chbDodNumer
    line iFK_WYD '1300,' edtGenWyd
    line iFK_DOCH '1301,' edtGenDoch
    line iFK_PLAN '998,' edtGenPlan
    line iFK_ZAN '998,' edtGenZan
    line sFK_CZESC 85 edtGenCzesc
    line sFK_OPER Operator edtGenOper
    line sFK_UZYTKOWNIK SYSDBA edtUzytkownikFK
} > "$WORK/start/config_kvr.ini"

(cd "$WORK/start" && HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" \
    /usr/bin/tarvin feed --period 1 --date 2025-02-10) || fail "the installed tarvin feed failed"

for ext in zip md5 sem; do
    sent=$(ls "$WORK"/server/*."$ext" 2>/dev/null | head -n 1)
    [ -n "$sent" ] || fail "no .$ext on the server"
    archived="$WORK/archiwum/$(basename "$sent")"
    [ -f "$archived" ] || fail "$(basename "$sent") is not in the archive directory"
    cmp -s "$sent" "$archived" || fail "$(basename "$sent") differs between the server and the archive"
done
[ -z "$(ls "$WORK"/server/*.filepart 2>/dev/null)" ] || fail "a temporary .filepart stayed on the server"
echo "ci-package: the installed tarvin delivered the package"

$SUDO apt-get purge -y tarvin
left=""
for f in $files; do
    if [ -e "$f" ] || [ -L "$f" ]; then left="$left $f"; fi
done
[ -z "$left" ] || fail "left in /usr after removal:$left"
[ ! -e /usr/lib/tarvin ] || fail "/usr/lib/tarvin is still there"
echo "ci-package: removed, nothing of it left in /usr"
