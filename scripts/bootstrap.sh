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
  "$@"
)

missing=()
for p in "${need_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi
echo "bootstrap: installing ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
