#!/usr/bin/env bash
# scripts/build_mingw_curl.sh PREFIX: builds static libcurl (HTTP and HTTPS only, TLS by
# Schannel, HTTP/2 by nghttp2) for 64-bit Windows with mingw-w64, from Debian's own source
# packages (`apt-get source`, which needs the deb-src entry that scripts/setup.sh adds), and
# installs headers and libraries into PREFIX. The windows preset runs it once per machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(mkdir -p "$1" && cd "$1" && pwd)
work=$prefix.work
staging=$prefix.staging
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=$(nproc)

step() { printf '[mingw-curl] %s\n' "$*" >&2; }

rm -rf "$work" "$staging"
mkdir -p "$work"
cd "$work"
step "fetching Debian's source packages of curl and nghttp2 (apt-get source)"
if ! apt-get source -qq curl nghttp2 >source.log 2>&1; then
  cat source.log >&2
  step "apt-get source failed: is a deb-src entry configured? (scripts/setup.sh adds one)"
  exit 1
fi
curl_src=$(find . -maxdepth 1 -type d -name 'curl-*' | head -n1)
nghttp2_src=$(find . -maxdepth 1 -type d -name 'nghttp2-*' | head -n1)
step "sources: ${curl_src#./} and ${nghttp2_src#./} (with Debian's patches)"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache)
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$staging" "${launcher[@]}")

step "configuring nghttp2 (library only, static)"
# HAVE_CLOCK_GETTIME off: with it and GetTickCount64 both found, nghttp2 1.52 leaves a
# function undefined; GetTickCount64 is the monotonic clock it then uses.
cmake -S "$nghttp2_src" -B nghttp2-build "${common[@]}" -DENABLE_LIB_ONLY=ON \
  -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF -DENABLE_DOC=OFF -DBUILD_TESTING=OFF \
  -DHAVE_CLOCK_GETTIME=0 \
  >nghttp2-configure.log 2>&1 || { cat nghttp2-configure.log >&2; exit 1; }
step "building nghttp2 with $jobs jobs"
cmake --build nghttp2-build -j "$jobs" >nghttp2-build.log 2>&1 || { cat nghttp2-build.log >&2; exit 1; }
cmake --install nghttp2-build >/dev/null

step "configuring curl (static, HTTP and HTTPS only, Schannel, nghttp2)"
cmake -S "$curl_src" -B curl-build "${common[@]}" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DHTTP_ONLY=ON \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_ZLIB=OFF \
  -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_GSSAPI=OFF \
  -DENABLE_UNIX_SOCKETS=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF \
  -DUSE_NGHTTP2=ON -DNGHTTP2_INCLUDE_DIR="$staging/include" \
  -DNGHTTP2_LIBRARY="$staging/lib/libnghttp2.a" -DCMAKE_C_FLAGS=-DNGHTTP2_STATICLIB \
  >curl-configure.log 2>&1 || { cat curl-configure.log >&2; exit 1; }
step "building curl with $jobs jobs"
cmake --build curl-build -j "$jobs" >curl-build.log 2>&1 || { cat curl-build.log >&2; exit 1; }
cmake --install curl-build >/dev/null

# The finished libraries appear in PREFIX only now, all at once.
rm -rf "$prefix"
mv "$staging" "$prefix"
rm -rf "$work"
step "installed into $prefix"
