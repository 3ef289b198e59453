#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages only:
#   scripts/bootstrap.sh [--linux] [EXTRA_PACKAGE...]
# --linux: only what the 32-bit Linux build, its tests and the demo need;
# otherwise also the Windows build, Wine and the fuzz build.
# Quick when everything is already there: it checks first and installs only what is missing.
set -euo pipefail

linux_only=false
if [ "${1:-}" = "--linux" ]; then
  linux_only=true
  shift
fi

need_packages=(
  g++-multilib cmake ninja-build pkg-config googletest flac
  libflac++-dev:i386 libflac-dev:i386 libogg-dev:i386
)
if ! $linux_only; then
  need_packages+=(
    # The Windows build: the cross compilers in both thread models (posix
    # for the test programs, win32 for the plugin DLL), Wine to run what
    # they make, and dpkg-dev to unpack the flac and libogg source packages
    # it compiles.
    g++-mingw-w64-i686-posix g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 wine wine32:i386 dpkg-dev
    # The Windows package: its zip, and the listing ./run dist prints.
    zip unzip
    # The fuzz target: clang, with its runtimes (the i386 ones among them).
    clang libclang-rt-14-dev
  )
fi
# Named packages are installed besides (the benchmark's tools, say).
need_packages+=("$@")

if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi

missing=()
for p in "${need_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# The Windows and fuzz builds fetch Debian's flac and libogg source packages, so apt must
# know the sources of the release this machine runs.
need_sources=false
if ! $linux_only && ! grep -Eqs '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
     /etc/apt/sources.list.d/*.sources; then
  need_sources=true
fi

if [ "${#missing[@]}" -eq 0 ] && ! $need_sources; then
  exit 0
fi

# The source entries of this machine's own package entries for its release:
# the same URIs, suites, components and options, as deb-src. So a mirror or
# a proxy that the machine is set up with serves the sources too.
derive_sources() {
  local codename=$1 list=$2 deb822=$3 f
  : >"$list"
  : >"$deb822"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v c="$codename" '
      /^[[:space:]]*deb[[:space:]]/ && ($0 ~ "[[:space:]]" c "([-/][^[:space:]]*)?([[:space:]]|$)") {
        sub(/deb/, "deb-src"); print
      }' "$f" >>"$list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v c="$codename" '
      function flush() {
        if (deb && enabled && suites ~ ("(^|[[:space:]])" c "([-/][^[:space:]]*)?([[:space:]]|$)")) {
          print "Types: deb-src"; printf "%s\n", fields
        }
        deb = 0; enabled = 1; suites = ""; fields = ""
      }
      BEGIN { enabled = 1 }
      /^[[:space:]]*#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      /^Types:/ { deb = ($0 ~ /[[:space:]]deb([[:space:]]|$)/); next }
      /^Enabled:/ { enabled = ($2 != "no") }
      /^Suites:/ { suites = substr($0, 8) }
      { fields = fields $0 "\n" }
      END { flush() }' "$f" >>"$deb822"
  done
  [ -s "$list" ] || [ -s "$deb822" ]
}

if $need_sources; then
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  if ! derive_sources "$codename" "$scratch/list" "$scratch/sources"; then
    echo "bootstrap: apt has no package entry for $codename to derive its source entry from;" \
         "add a deb-src entry for the flac source package by hand" >&2
    exit 1
  fi
  echo "bootstrap: adding the source entries of this machine's $codename package entries" >&2
  [ ! -s "$scratch/list" ] || $sudo cp "$scratch/list" /etc/apt/sources.list.d/flacdec-sources.list
  [ ! -s "$scratch/sources" ] || $sudo cp "$scratch/sources" /etc/apt/sources.list.d/flacdec-sources.sources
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
