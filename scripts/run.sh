#!/usr/bin/env bash
# Installs what is needed, builds the service and starts it in the foreground on the
# demo data folder (demo/appdata in the checkout unless VIVIZODOVO_APPDATA says otherwise),
# creating that folder on first use: both ini files, a demo hotel database and the
# product's system database from schema/, and a self-signed certificate.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIVI_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target vivizodovo

export VIVIZODOVO_APPDATA="${VIVIZODOVO_APPDATA:-$ROOT/demo/appdata}"
DATA="$VIVIZODOVO_APPDATA/Rizuru Vururudorur/Vestora"
PORT=8090

if [[ ! -d "$DATA" ]]; then
    echo "Creating the demo data folder: $DATA"
    source scripts/make-database.sh
    mkdir -p "$DATA/data" "$DATA/Cert"
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/run-demo.XXXXXX")
    trap 'rm -rf "$WORK"' EXIT
    fb_private_root "$WORK"
    fb_create_db "$DATA/data/HOTEL.FDB"
    fb_load "$DATA/data/HOTEL.FDB" schema/hotel.sql
    fb_load "$DATA/data/HOTEL.FDB" schema/hotel_sample.sql
    fb_create_db "$DATA/data/VESTORA.SISTEMA.FDB"
    fb_load "$DATA/data/VESTORA.SISTEMA.FDB" schema/product_system.sql
    fb_load "$DATA/data/VESTORA.SISTEMA.FDB" schema/product_system_sample.sql
    # The staff app's list names the demo hotel where this demo keeps it.
    printf "UPDATE CONFIG SET OPTIONVALUE = '*\"Hotel Sol y Mar\",0.0.0.0,\"%s\"*' WHERE SECTION = 'DATOS' AND OPTIONNAME = 'BD1';\nCOMMIT;\n" \
        "$DATA/data/HOTEL.FDB" >"$WORK/bd1.sql"
    fb_load "$DATA/data/VESTORA.SISTEMA.FDB" "$WORK/bd1.sql"
    printf '[Sistema]\r\nIPServidor=0.0.0.0\r\nRutaBD=%s\r\n' "$DATA/data" >"$DATA/Vestora.ini"
    printf '[Server]\r\nHttpPort=%s\r\n[DB Access]\r\nBD=%s\r\n' "$PORT" "$DATA/data/HOTEL.FDB" \
        >"$DATA/VivizodOvo.ini"
    openssl req -x509 -newkey rsa:2048 -days 825 -subj "/CN=localhost" \
        -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
        -keyout "$DATA/Cert/server.key" -out "$DATA/Cert/server.crt" \
        -passout pass:vorpel 2>/dev/null
fi

echo "Data folder: $DATA"
echo "Try, once it is up (the board types of the demo hotel, as JSON):"
echo "  curl -k -i -u web: https://localhost:$PORT/cloud/service/TVivizodOvo/GetRegimenesJSON/"
exec build/release/vivizodovo "$@"
