#!/usr/bin/env bash
# Sets up, builds and runs every test, one CMake workflow per layer (CMakePresets.json):
#   unit       the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer (asan)
#   tsan       the unit and end-to-end tests under ThreadSanitizer
#   fuzz       a short run of each fuzz target
#   e2e        the end-to-end and interop tests against the release program
#   windows    the unit tests and the end-to-end tests of tarnwick.exe under Wine (its first
#              configure builds libcurl for mingw, once per machine)
#   packaging  the npm packages and release archives made from the release and windows programs
# Each workflow configures, builds and tests; a failed one does not stop the others. The
# output ends with CTest's summary.
set -uo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh || exit 1

status=0
for workflow in unit tsan fuzz e2e windows packaging; do
  cmake --workflow --preset "$workflow" || status=1
done
exit $status
