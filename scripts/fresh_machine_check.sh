#!/usr/bin/env bash
# scripts/fresh_machine_check.sh [ROOT]: runs CI (`.ci/run`) as a new Debian 12 machine would.
#
# Makes a minimal Debian 12 root file system with debootstrap from this machine's apt sources
# (into ROOT, default /var/tmp/tarnwick-fresh; kept between runs only with KEEP_ROOT=1), clones
# the committed state of this repository into it with ../shared beside it, and runs
# `bash .ci/run` inside chroot, in a private mount namespace, with no standard input and a
# clean environment. Nothing installed by hand on this machine is visible there, so a step
# missing from scripts/setup.sh fails here. Needs root and the Debian mirror; takes about as
# long as CI plus the package downloads. Not part of CI itself.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
root="${1:-/var/tmp/tarnwick-fresh}"
shared="$repo/../shared"

if [[ $(id -u) -ne 0 ]]; then
  echo "run as root (debootstrap and chroot)" >&2
  exit 1
fi
[[ -d $shared ]] || { echo "no ../shared beside the repository" >&2; exit 1; }
command -v debootstrap >/dev/null || {
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
}

# The mirror this machine installs from (the first deb822 URIs line, else sources.list).
mirror=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*debian\)\/\?[[:space:]]*$/\1/p' \
  /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1)
[[ -n $mirror ]] || mirror=$(awk '$1 == "deb" {print $2; exit}' /etc/apt/sources.list 2>/dev/null)
mirror=${mirror:-http://deb.debian.org/debian}

if [[ ${KEEP_ROOT:-0} != 1 || ! -x $root/usr/bin/apt-get ]]; then
  rm -rf "$root"
  echo "debootstrap bookworm from $mirror into $root" >&2
  debootstrap --variant=minbase --include=git,ca-certificates bookworm "$root" "$mirror" >&2
fi
# The machine's own apt sources, binary entries only (adding deb-src is setup.sh's job).
rm -f "$root"/etc/apt/sources.list.d/*
for f in /etc/apt/sources.list.d/*.sources; do
  if [[ -f $f ]] && ! grep -q 'deb-src' "$f"; then
    cp "$f" "$root/etc/apt/sources.list.d/"
  fi
done
if [[ -n $(ls "$root"/etc/apt/sources.list.d/) ]]; then
  : >"$root/etc/apt/sources.list"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The machine's local certificate authorities (a machine of our kind reaches the registries
# through them), trusted inside as outside.
if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
  cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
  chroot "$root" update-ca-certificates >/dev/null
fi

# The project as committed, cloned the way CI clones it, with the shared folder beside it.
rm -rf "$root/ci"
mkdir -p "$root/ci"
git clone -q "$repo" "$root/ci/project"
cp -r "$shared" "$root/ci/shared"

start=$(date +%s)
status=0
unshare --mount --fork bash -euo pipefail -c '
  root=$1
  mount --make-rprivate /
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/dev/shm"
  mount -t tmpfs tmpfs "$root/tmp"
  exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb CI=true \
    NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt \
    npm_config_cafile=/etc/ssl/certs/ca-certificates.crt \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /ci/project && bash .ci/run </dev/null"
' _ "$root" || status=$?
echo "fresh-machine CI run: exit $status after $(( $(date +%s) - start )) s" >&2
exit $status
