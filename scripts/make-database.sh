#!/usr/bin/env bash
# Shared by the scripts that build Firebird databases with isql-fb: source it, then call
#   fb_private_root WORK   a Firebird root of our own under WORK (SuperClassic, private lock
#                          folder), exported as FIREBIRD / FIREBIRD_LOCK
#   fb_create_db FILE      an empty WIN1252 database
#   fb_load FILE SCRIPT    runs a UTF-8 script against FILE
# Run directly: scripts/make-database.sh FILE SCRIPT... builds FILE from the scripts.
set -euo pipefail

export ISC_USER=SYSDBA ISC_PASSWORD=qeltravin

fb_private_root() {
    command -v isql-fb >/dev/null || { echo "isql-fb not found (package firebird3.0-utils)" >&2; return 1; }
    local system_root
    system_root=$(ls -d /usr/lib/*/firebird/3.0 2>/dev/null | head -n1)
    [[ -d "$system_root" ]] || { echo "Firebird 3 root not found under /usr/lib" >&2; return 1; }
    # Everything links to the system's files except firebird.conf (SuperClassic: other
    # processes in that mode may open the same files) and the character-set module, which
    # the engine loads only from a real file under <root>/intl.
    local root="$1/fbroot"
    mkdir -p "$root/intl" "$1/lock"
    local entry
    for entry in "$system_root"/*; do
        case "$(basename "$entry")" in
            firebird.conf | intl) ;;
            *) ln -sfn "$entry" "$root/" ;;
        esac
    done
    for entry in "$system_root"/intl/*; do
        case "$entry" in
            *.so) cp -f "$entry" "$root/intl/" ;;
            *) ln -sfn "$entry" "$root/intl/" ;;
        esac
    done
    printf 'ServerMode = SuperClassic\n' >"$root/firebird.conf"
    export FIREBIRD="$root" FIREBIRD_LOCK="$1/lock"
}

fb_isql() { isql-fb -q -bail "$@"; }

fb_create_db() {
    echo "CREATE DATABASE '$1' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;" | fb_isql
}

fb_load() {
    fb_isql -ch UTF8 -i "$2" "$1"
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
    [[ $# -ge 2 ]] || { echo "usage: $0 FILE SCRIPT..." >&2; exit 2; }
    target=$1
    shift
    work=$(mktemp -d "${TMPDIR:-/tmp}/make-database.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    fb_private_root "$work"
    fb_create_db "$target"
    for script in "$@"; do fb_load "$target" "$script"; done
fi
