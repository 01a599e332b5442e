#!/usr/bin/env bash
# Installs what building and testing need, when it is missing: Debian packages with
# apt-get (as root) and the npm packages of the lockfiles. Safe to run again and again.
set -euo pipefail
cd "$(dirname "$0")/.."

# libcurl is built from Debian's curl and nghttp2 source packages (scripts/build_curl.sh, with
# dpkg-dev for `apt-get source`), with TLS by the static OpenSSL of libssl-dev on Linux; the
# Mozilla roots of ca-certificates are built into the program.
packages=(cmake ninja-build g++ pkg-config libssl-dev dpkg-dev ca-certificates libgtest-dev
          libgmock-dev googletest libbenchmark-dev clang-16 libclang-rt-16-dev python3 openssl)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)
# The Windows build: the mingw-w64 cross compiler and Wine to run tarnwick.exe.
packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64)

# `apt-get source` needs a deb-src entry for the suites the machine installs from.
deb_src=/etc/apt/sources.list.d/tarnwick-deb-src.sources
need_update=0
if [[ ! -f $deb_src ]] && ! grep -rqs '^\(Types:.*deb-src\|deb-src\)' /etc/apt/sources.list \
    /etc/apt/sources.list.d/; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "no deb-src entry for apt-get source (run as root to add $deb_src)" >&2
    exit 1
  fi
  sed -n '/^Types:.*deb/,/^$/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null \
    | sed 's/^Types:.*/Types: deb-src/' >"$deb_src"
  if [[ ! -s $deb_src ]]; then
    printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" \
      "Suites: bookworm bookworm-updates" "Components: main" \
      "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" >"$deb_src"
  fi
  echo "added $deb_src" >&2
  need_update=1
fi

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
  need_update=0
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
if ((need_update)); then
  apt-get update -qq >&2
fi

# npm packages, from each lockfile, when node_modules is missing or older than the lockfile.
for dir in tests/interop tests/packaging bench; do
  [[ -f $dir/package-lock.json ]] || continue
  if [[ ! -d $dir/node_modules || $dir/package-lock.json -nt $dir/node_modules ]]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >&2 && touch node_modules)
  fi
done
