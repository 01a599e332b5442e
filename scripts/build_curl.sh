#!/usr/bin/env bash
# scripts/build_curl.sh TARGET PREFIX: builds static libcurl (HTTP and HTTPS only, HTTP/2 by
# nghttp2) from Debian's own source packages (`apt-get source`, which needs the deb-src entry
# that scripts/setup.sh adds) and installs headers and libraries into PREFIX. TARGET is
#   windows-x64  mingw-w64, TLS by Schannel
#   linux-x64    the native compiler, TLS by the static OpenSSL of Debian's libssl-dev
# The presets run it once per machine, when PREFIX has no libcurl.a yet.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=$1
prefix=$(mkdir -p "$2" && cd "$2" && pwd)
work=$prefix.work
staging=$prefix.staging
jobs=$(nproc)

step() { printf '[curl %s] %s\n' "$target" "$*" >&2; }

# What differs between the targets: the compiler, and libcurl's TLS library.
case $target in
  windows-x64)
    toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake")
    # HAVE_CLOCK_GETTIME off: with it and GetTickCount64 both found, nghttp2 1.52 leaves a
    # function undefined; GetTickCount64 is the monotonic clock it then uses.
    nghttp2_extra=(-DHAVE_CLOCK_GETTIME=0)
    tls=(-DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DUSE_WIN32_IDN=OFF)
    ;;
  linux-x64)
    toolchain=(-DCMAKE_POSITION_INDEPENDENT_CODE=ON)
    nghttp2_extra=()
    # No CA bundle or path compiled in: the program names its trusted roots itself, and never
    # reads the OpenSSL configuration of the system it runs on (another OpenSSL's, perhaps).
    # arc4random (glibc 2.36) left out, so the program keeps its glibc 2.34 floor.
    tls=(-DCURL_USE_OPENSSL=ON -DOPENSSL_USE_STATIC_LIBS=ON -DCURL_CA_BUNDLE=none
         -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=OFF -DCURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG=ON
         -DHAVE_ARC4RANDOM=OFF -DCURL_USE_LIBPSL=OFF)
    ;;
  *)
    echo "usage: $0 windows-x64|linux-x64 PREFIX" >&2
    exit 2
    ;;
esac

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
common=(-G Ninja "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$staging" -DCMAKE_INSTALL_LIBDIR=lib "${launcher[@]}")

step "configuring nghttp2 (library only, static)"
cmake -S "$nghttp2_src" -B nghttp2-build "${common[@]}" -DENABLE_LIB_ONLY=ON \
  -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF -DENABLE_DOC=OFF -DBUILD_TESTING=OFF \
  "${nghttp2_extra[@]}" \
  >nghttp2-configure.log 2>&1 || { cat nghttp2-configure.log >&2; exit 1; }
step "building nghttp2 with $jobs jobs"
cmake --build nghttp2-build -j "$jobs" >nghttp2-build.log 2>&1 || { cat nghttp2-build.log >&2; exit 1; }
cmake --install nghttp2-build >/dev/null

step "configuring curl (static, HTTP and HTTPS only, nghttp2, ${tls[0]#-D})"
cmake -S "$curl_src" -B curl-build "${common[@]}" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DHTTP_ONLY=ON \
  "${tls[@]}" -DCURL_USE_LIBSSH2=OFF -DCURL_ZLIB=OFF \
  -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_GSSAPI=OFF \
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
