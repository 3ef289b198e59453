#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages only:
#   scripts/bootstrap.sh [EXTRA_PACKAGE...]
# Quick when everything is already there: it checks first and installs only what is missing.
set -euo pipefail

# Named packages are installed besides the ones every build needs (the
# benchmark's tools, say).
need_packages=(
  g++-multilib cmake ninja-build pkg-config googletest flac
  libflac++-dev:i386 libflac-dev:i386
  # The Windows build: the cross compilers, Wine to run what they make, and
  # dpkg-dev to unpack the flac source package that build compiles.
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386 dpkg-dev
  # The fuzz target: clang, with its runtimes (the i386 ones among them).
  clang libclang-rt-14-dev
  "$@"
)

if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi

missing=()
for p in "${need_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# The Windows build fetches Debian's flac source package, so apt must know
# the sources of the release this machine runs.
need_sources=false
if ! grep -Eqs '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
     /etc/apt/sources.list.d/*.sources; then
  need_sources=true
fi

if [ "${#missing[@]}" -eq 0 ] && ! $need_sources; then
  exit 0
fi

if $need_sources; then
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  echo "bootstrap: adding Debian's source packages for $codename" >&2
  printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' "Suites: $codename $codename-updates" \
    'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
    $sudo tee /etc/apt/sources.list.d/flacdec-sources.sources >/dev/null
fi
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
if [ "${#missing[@]}" -ne 0 ]; then
  echo "bootstrap: installing ${missing[*]}" >&2
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
