#!/usr/bin/env bash
# Sets up, builds and runs every test: unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, a short run of each fuzz target, the end-to-end and interop
# tests against the release program, then the end-to-end tests against tarnwick.exe under
# Wine (the windows preset; its first configure builds libcurl for mingw, once per machine),
# then the npm packages and release archives made from those two programs (packaging).
# The output ends with CTest's summary.
set -uo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh || exit 1

for preset in asan fuzz release windows; do
  cmake --preset "$preset" >/dev/null || exit 1
  cmake --build --preset "$preset" || exit 1
done

status=0
ctest --preset asan -j2 || status=1
ctest --preset fuzz || status=1
ctest --preset release -j2 || status=1
ctest --preset windows -j2 || status=1
ctest --preset packaging || status=1
exit $status
