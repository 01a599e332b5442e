#!/usr/bin/env bash
# start_prefix.sh PREFIX: makes the Wine prefix the tests of tarnwick.exe run in (the first
# time takes tens of seconds), starts a wineserver that stays for the whole test run, and
# clears the proxy settings an earlier run may have left in the registry.
set -euo pipefail
export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
# The server and the services wineboot starts outlive this script: they must not hold its
# output open, or the test runner would wait for them.
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
for value in ProxyEnable ProxyServer; do
  wine reg delete "$key" /v "$value" /f </dev/null >/dev/null 2>&1 || true
done
echo "Wine prefix ready: $WINEPREFIX"
