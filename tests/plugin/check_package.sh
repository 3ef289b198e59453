#!/usr/bin/env bash
# The Windows package's folder, as an integrator takes it: the DLL names the
# tree's VERSION in its version resource and (major.minor) its PE image
# version, and links to its symbols' file; the README has CRLF line endings
# for Notepad; the notices hold libFLAC's, libogg's and the project's licence.
#   check_package.sh OBJDUMP FOLDER VERSION_FILE
set -euo pipefail
objdump=$1
folder=$2
version=$(head -n 1 "$3")
dll=$folder/flacdec_plugin.plg
fail() { echo "$folder: $*"; exit 1; }

for f in flacdec_plugin.plg flacdec_plugin.plg.debug NOTICES.txt README.txt; do
  [ -s "$folder/$f" ] || fail "no $f"
done

# The resource's strings are UTF-16: each value follows its key.
strings=$(strings -a -el "$dll")
value() { awk -v k="$1" 'found { print; exit } $0 == k { found = 1 }' <<<"$strings"; }
for key in FileVersion ProductVersion; do
  [ "$(value "$key")" = "$version" ] || fail "$key is '$(value "$key")', expected $version"
done
[ "$(value OriginalFilename)" = "flacdec_plugin.plg" ] || fail "OriginalFilename is '$(value OriginalFilename)'"
for key in ProductName FileDescription LegalCopyright; do
  [ -n "$(value "$key")" ] || fail "no $key"
done
tables=$("$objdump" -p "$dll")
image=$(awk '$1 == "MajorImageVersion" {a = $2} $1 == "MinorImageVersion" {b = $2} END {print a "." b}' <<<"$tables")
[ "$image" = "${version%.*}" ] || fail "image version $image, expected ${version%.*}"
"$objdump" -h "$dll" | grep -q '\.gnu_debuglink' || fail "the DLL has no debug link"

lines=$(wc -l <"$folder/README.txt")
crlf=$(grep -c $'\r$' "$folder/README.txt" || true)
[ "$lines" -gt 0 ] && [ "$crlf" = "$lines" ] || fail "README.txt: $crlf of $lines lines end in CRLF"
grep -q 'Xiph.Org Foundation' "$folder/NOTICES.txt" || fail "NOTICES.txt lacks libFLAC's notice"
grep -q '^MIT License' "$folder/NOTICES.txt" || fail "NOTICES.txt lacks the project's licence"
grep -q $'^  - libogg .*: libogg.a\r$' "$folder/NOTICES.txt" || fail "NOTICES.txt lacks libogg's notice"
echo "ok: $folder: version $version in the resource and $image in the header, a debug link, README in CRLF, notices"
