#!/usr/bin/env bash
# Makes the demo FK database of the Windows edition, DIR/fk.fdb, from
# demo/fk_windows.sql with Firebird's embedded engine (no server needed).
# An existing DIR/fk.fdb is replaced. Point the settings at it:
#   sFK_KATALOG^DIR/fk.fdb^edtFK   and   iFK_WINDOWS^1^chbWindows
set -euo pipefail

if [ "$#" -ne 1 ]; then
    echo "usage: $0 DIR" >&2
    exit 2
fi

here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$1"
dir="$(cd "$1" && pwd)"
db="$dir/fk.fdb"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The embedded engine's lock files go to /tmp/firebird unless told
# otherwise, and that directory belongs to whoever made it first.
if [ -z "${FIREBIRD_LOCK:-}" ]; then
    export FIREBIRD_LOCK="$work/lock"
fi

rm -f "$db"
{
    printf "SET SQL DIALECT 3;\n"
    printf "CREATE DATABASE '%s' USER 'SYSDBA' PASSWORD 'masterkey' DEFAULT CHARACTER SET WIN1250;\n" \
        "${db//\'/\'\'}"
    cat "$here/fk_windows.sql"
} > "$work/create.sql"

isql-fb -q -b -ch WIN1250 -i "$work/create.sql"
echo "$db"
