#!/usr/bin/env bash
# Sets up, builds and runs every test: unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, a short run of each fuzz target, then the end-to-end and
# interop tests against the release program. The output ends with CTest's summary.
set -uo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh || exit 1

for preset in asan fuzz release; do
  cmake --preset "$preset" >/dev/null || exit 1
  cmake --build --preset "$preset" || exit 1
done

status=0
ctest --preset asan -j2 || status=1
ctest --preset fuzz || status=1
ctest --preset release -j2 || status=1
exit $status
