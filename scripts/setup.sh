#!/usr/bin/env bash
# Installs what building and testing need, when it is missing: Debian packages with
# apt-get (as root) and the npm packages of the lockfiles. Safe to run again and again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ pkg-config libcurl4-openssl-dev libgtest-dev libgmock-dev
          googletest libbenchmark-dev clang-16 libclang-rt-16-dev python3 openssl)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "missing Debian packages (run as root to install): ${missing[*]}" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >&2
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

# npm packages, from each lockfile, when node_modules is missing or older than the lockfile.
for dir in tests/interop bench; do
  [[ -f $dir/package-lock.json ]] || continue
  if [[ ! -d $dir/node_modules || $dir/package-lock.json -nt $dir/node_modules ]]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >&2 && touch node_modules)
  fi
done
