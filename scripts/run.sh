#!/usr/bin/env bash
# Installs what is needed, builds the service and starts it in the foreground on the
# demo data folder (demo/appdata in the checkout unless VIVIZODOVO_APPDATA says otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIVI_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target vivizodovo
export VIVIZODOVO_APPDATA="${VIVIZODOVO_APPDATA:-$PWD/demo/appdata}"
mkdir -p "$VIVIZODOVO_APPDATA"
echo "Data folder: $VIVIZODOVO_APPDATA/Rizuru Vururudorur/Vestora"
exec build/release/vivizodovo "$@"
