#!/usr/bin/env bash
# Bridge benchmark in one command: installs the npm bridges pinned by package-lock.json,
# builds the release program into build/bench-rel, then runs run.js with the given options
# (--quick for a short run, --help for the rest). Pass --no-build to measure the binary as it is.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

build=1
args=()
for a in "$@"; do
  if [[ $a == --no-build ]]; then build=0; else args+=("$a"); fi
done

if [[ ! -d $here/node_modules || $here/package-lock.json -nt $here/node_modules ]]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error >&2 && touch node_modules)
fi
if ((build)); then
  # Only the program: tests and micro-benchmarks stay out of this build directory.
  cmake --preset release -B "$root/build/bench-rel" -DTARNWICK_BUILD_TESTS=OFF \
    -DTARNWICK_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$root/build/bench-rel" --target tarnwick >&2
  cc -O2 -Wall -Wextra -Werror -o "$root/build/bench-rel/bare_relay" "$here/bare_relay.c"
fi
exec node "$here/run.js" --tarnwick "$root/build/bench-rel/src/main/tarnwick" \
  --bare-relay "$root/build/bench-rel/bare_relay" "${args[@]}"
