#!/usr/bin/env bash
# Installs (when missing) and starts Debian's Firebird 3 server for the tests that reach a
# database over TCP, with the SYSDBA password the product uses. Safe to run again.
set -euo pipefail
PASSWORD="qeltravin"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# The server's own tools must see the system's configuration, not a test engine root.
unset FIREBIRD FIREBIRD_LOCK ISC_USER ISC_PASSWORD

if ! dpkg-query -W -f='${Status}' firebird3.0-server 2>/dev/null | grep -q "install ok installed"; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends firebird3.0-server >/dev/null
fi

listening() { (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; }

if ! listening; then
  # No systemd here: the init script starts the guardian, which starts the server.
  $SUDO service firebird3.0 start >/dev/null 2>&1 || true
  for _ in $(seq 1 50); do listening && break; sleep 0.2; done
fi
if ! listening; then
  $SUDO mkdir -p /run/firebird3.0 && $SUDO chown firebird:firebird /run/firebird3.0
  $SUDO su -s /bin/sh firebird -c "/usr/sbin/fbguard -daemon -forever"
  for _ in $(seq 1 50); do listening && break; sleep 0.2; done
fi
listening || { echo "Firebird server did not start" >&2; exit 1; }

login() {
  fbsvcmgr localhost:service_mgr -user SYSDBA -password "$1" -info_server_version >/dev/null 2>&1
}
if ! login "$PASSWORD"; then
  # The package sets a random password and keeps it in SYSDBA.password.
  CURRENT=$($SUDO sh -c '. /etc/firebird/3.0/SYSDBA.password 2>/dev/null; echo "${ISC_PASSWORD:-masterkey}"')
  fbsvcmgr localhost:service_mgr -user SYSDBA -password "$CURRENT" \
    -action_modify_user -sec_username SYSDBA -sec_password "$PASSWORD"
  $SUDO sed -i "s/^ISC_PASSWORD=.*/ISC_PASSWORD=\"$PASSWORD\"/" /etc/firebird/3.0/SYSDBA.password
  login "$PASSWORD" || { echo "Cannot set the SYSDBA password" >&2; exit 1; }
fi
echo "Firebird server listening on localhost:3050 with the product's SYSDBA password"
