#!/usr/bin/env bash
# Sets up, builds the release program and runs it with the given options.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/setup.sh"
(cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release --target tarnwick >&2) 1>&2
exec "$root/build/release/src/main/tarnwick" "$@"
