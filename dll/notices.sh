#!/usr/bin/env bash
# Writes the package's NOTICES.txt: the full notice of every library the DLL
# took code from, as the linker's map shows them, after the project's own
# licence. Fails when the map shows a file that static_libraries.txt does not
# name, or when a notice is not where its row says.
#   notices.sh MAP LIST OUT LICENSE COPYING_XIPH LIBFLAC_VERSION LIBOGG_COPYING LIBOGG_VERSION
# Relative paths in the map are taken from the current directory (the build's).
set -euo pipefail
map=$1 list=$2 out=$3 license=$4 copying_xiph=$5 libflac_version=$6 libogg_copying=$7 libogg_version=$8
fail() { echo "notices: $*" >&2; exit 1; }

# The files that gave code: the archives whose members the linker took, and
# the object files it loaded (the linker's own "dll stuff" aside).
linked=$(
  awk '/^Archive member included/ { on = 1; next } /^[A-Z]/ { on = 0 }
       on && match($0, /^[^ (]+\.a\(/) { print substr($0, 1, RLENGTH - 1) }' "$map"
  awk '$1 == "LOAD" && $2 ~ /\.(o|obj|res)$/ { print $2 }' "$map"
)
[ -n "$linked" ] || fail "$map shows no input file"

rows=$(grep -v '^#' "$list" | awk 'NF >= 3')
license=$(realpath "$license")
declare -A covers=() title=()
order=()
add() {  # notice title file
  if [ -z "${covers[$1]+set}" ]; then
    order+=("$1")
    covers[$1]=""
    title[$1]=$2
  fi
  case ", ${covers[$1]}, " in *", $3, "*) ;; *) covers[$1]="${covers[$1]:+${covers[$1]}, }$3" ;; esac
}

# Every linked file is the project's own or has its row.
linked=$(sort -u <<<"$linked")
own=$(grep -E '\.(obj|res)$' <<<"$linked" || true)
[ -n "$own" ] || fail "$map shows none of the plugin's own objects"
add "$license" "flacdec_plugin" "the plugin's own code"
while IFS= read -r path; do
  name=${path##*/}
  awk -v n="$name" '$1 == n { found = 1 } END { exit !found }' <<<"$rows" ||
    fail "$path is linked into the DLL, but $list names no notice for $name"
done < <(grep -vE '\.(obj|res)$' <<<"$linked")

# The notices, in the list's order, of the rows whose file was linked.
while read -r name notice part; do
  path=$(awk -v n="$name" '{ f = $0; sub(/.*\//, "", f) } f == n { print; exit }' <<<"$linked")
  [ -n "$path" ] || continue
  case "$notice" in
    project) file=$license ;;
    libflac) file=$copying_xiph; part="$part $libflac_version" ;;
    libogg) file=$libogg_copying; part="$part $libogg_version" ;;
    debian:*)
      package=${notice#debian:}
      owner=$(dpkg-query -S "$(realpath -s "$path")" 2>/dev/null | sed 's/:.*//') || true
      [ "$owner" = "$package" ] || fail "$path belongs to '${owner:-no package}', not $package"
      file=/usr/share/doc/$package/copyright
      part="$part ($package $(dpkg-query -W -f='${Version}' "$package"))"
      ;;
    *) fail "$list: unknown notice '$notice' for $name" ;;
  esac
  [ -s "$file" ] || fail "the notice of $name, $file, is missing"
  add "$(realpath "$file")" "$part" "$name"
done <<<"$rows"

{
  echo "flacdec_plugin.plg: notices"
  echo
  echo "The DLL holds the code of the following, linked in statically. Each"
  echo "notice below is given in full, as binary redistribution requires."
  for notice in "${order[@]}"; do
    echo "  - ${title[$notice]}: ${covers[$notice]}"
  done
  for notice in "${order[@]}"; do
    echo
    echo "======================================================================"
    echo "${title[$notice]}"
    echo "  (${covers[$notice]})"
    echo "======================================================================"
    echo
    cat "$notice"
  done
} | sed 's/\r$//; s/$/\r/' >"$out.part"
mv "$out.part" "$out"
