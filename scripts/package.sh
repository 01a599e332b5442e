#!/usr/bin/env bash
# Builds everything a release ships into one folder (dist/ by default): the npm packages
# tarnwick, @tarnwick/linux-x64, @tarnwick/linux-arm64 and @tarnwick/win32-x64, the release
# archives tarnwick-<version>-linux-x64.tar.gz, tarnwick-<version>-linux-arm64.tar.gz and
# tarnwick-<version>-windows-x64.zip, and SHA256SUMS over all seven. The version is the project's, from CMakeLists.txt.
#
#   scripts/package.sh [--out DIR] [--no-build]
#
# --no-build packs the programs the release, linux-arm64 and windows presets have already built.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/dist"
build=1
while (($#)); do
  case $1 in
    --out) out=$(realpath -m "$2"); shift 2 ;;
    --no-build) build=0; shift ;;
    *) echo "usage: scripts/package.sh [--out DIR] [--no-build]" >&2; exit 2 ;;
  esac
done
cd "$root"

if ((build)); then
  ./scripts/setup.sh
  for preset in release linux-arm64 windows; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --target tarnwick
  done
fi
linux_binary=build/release/src/main/tarnwick
arm64_binary=build/linux-arm64/src/main/tarnwick
windows_binary=build/windows/src/main/tarnwick.exe
for binary in "$linux_binary" "$arm64_binary" "$windows_binary"; do
  if [[ ! -f $binary ]]; then
    echo "package.sh: $binary is missing: run scripts/package.sh without --no-build" >&2
    exit 1
  fi
done
version=$(<build/release/tarnwick-version.txt)

mkdir -p "$out"
rm -f "$out"/tarnwick-*.tgz "$out"/tarnwick-*.tar.gz "$out"/tarnwick-*.zip "$out"/SHA256SUMS
for preset in release linux-arm64 windows; do
  rm -f build/$preset/package/tarnwick-*
  cpack --preset "$preset" >/dev/null
  cp build/$preset/package/tarnwick-"$version"-* "$out"/
done

# The npm packages take the binaries as the archives hold them (stripped).
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
tar -xzf "$out/tarnwick-$version-linux-x64.tar.gz" -C "$stage"
tar -xzf "$out/tarnwick-$version-linux-arm64.tar.gz" -C "$stage"
python3 -m zipfile -e "$out/tarnwick-$version-windows-x64.zip" "$stage"
node packaging/npm/make_packages.js --version "$version" --out "$out" \
  --linux-x64 "$stage/tarnwick-$version-linux-x64/bin/tarnwick" \
  --linux-arm64 "$stage/tarnwick-$version-linux-arm64/bin/tarnwick" \
  --win32-x64 "$stage/tarnwick-$version-windows-x64/bin/tarnwick.exe" >/dev/null

cd "$out"
sha256sum tarnwick-"$version"-linux-x64.tar.gz tarnwick-"$version"-linux-arm64.tar.gz \
  tarnwick-"$version"-windows-x64.zip tarnwick-"$version".tgz tarnwick-linux-x64-"$version".tgz \
  tarnwick-linux-arm64-"$version".tgz tarnwick-win32-x64-"$version".tgz >SHA256SUMS
echo "$out:"
ls -l "$out"
