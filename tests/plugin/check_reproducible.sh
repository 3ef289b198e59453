#!/usr/bin/env bash
# The DLL carries nothing of the tree, the machine or the time it was built
# in, so that every tree builds the same bytes: no build time in the PE header
# or the export directory, the fixed image base rather than the linker's
# automatic one (a hash of the output's path), and no absolute path of the
# given directories anywhere in the file, its debugging information included,
# neither as written nor in the underscored form that dlltool gives symbols.
#   check_reproducible.sh OBJDUMP MODULE IMAGE_BASE DIRECTORY...
set -euo pipefail
objdump=$1
module=$2
image_base=$3
shift 3
tables=$("$objdump" -p "$module")
fail() { echo "$module: $*"; exit 1; }

stamp=$(awk '$1 == "Time/Date" && NF > 1 {print; exit}' <<<"$tables")
grep -q 'Jan  1 00:00:00 1970' <<<"$stamp" || fail "PE header time stamp: $stamp"
export_stamp=$(awk '/^Time\/Date stamp/ {print $NF}' <<<"$tables")
[ "$export_stamp" = "0" ] || fail "export directory time stamp $export_stamp"
base=$(awk '$1 == "ImageBase" {print $2}' <<<"$tables")
[ "$base" = "$image_base" ] || fail "image base $base, expected $image_base"

for directory in "$@"; do
  for form in "$directory" "$(tr '/' '_' <<<"$directory")"; do
    if grep -aqF -- "$form" "$module"; then
      fail "holds the path '$form': $(strings -a "$module" | grep -F -- "$form" | head -n 3 | tr '\n' ' ')"
    fi
  done
done
echo "ok: $module has no time stamp, the image base $image_base and no path of $*"
