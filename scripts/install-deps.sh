#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the service needs.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
PACKAGES=(
  g++ cmake make pkg-config googletest libgtest-dev libgmock-dev
  firebird3.0-server-core firebird3.0-utils firebird-dev libfbclient2
  libboost1.81-dev libssl-dev openssl nlohmann-json3-dev libcurl4-openssl-dev libpugixml-dev
  curl
  # The updater's windows (built when Qt 6 is present) and their offscreen tests.
  qt6-base-dev libgl-dev
  # libFuzzer for the fuzz targets.
  clang-14 libclang-rt-14-dev
  # The TLS check of the listener scans it with a real scanner.
  sslscan
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
$SUDO apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
