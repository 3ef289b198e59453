#!/usr/bin/env bash
# The built DLL, read from its own tables: a PE32 i386 DLL for Windows XP and
# later that exports plugin_open alone, imports the host's libraries by
# exactly the ordinals of host/host_ordinals.txt and by no name, and needs no
# other DLL than the system's.
#   check_dll.sh OBJDUMP MODULE ORDINALS_TABLE
set -euo pipefail
objdump=$1
module=$2
table=$3
tables=$("$objdump" -p "$module")
fail() { echo "$module: $*"; exit 1; }

grep -q 'file format pei-i386' <<<"$tables" || fail "not PE32 i386"
grep -Eq '^[[:space:]]+DLL$' <<<"$tables" || fail "not a DLL"

# The oldest system it loads on, Windows XP, in the PE header.
for field in MajorOSystemVersion=5 MinorOSystemVersion=1 MajorSubsystemVersion=5 MinorSubsystemVersion=1; do
  value=$(awk -v f="${field%=*}" '$1 == f {print $2}' <<<"$tables")
  [ "$value" = "${field#*=}" ] || fail "${field%=*} is '$value', expected ${field#*=}"
done

# The GUI subsystem, as a DLL has.
subsystem=$(awk '$1 == "Subsystem" {print $2}' <<<"$tables")
[ "$subsystem" = "00000002" ] || fail "subsystem $subsystem, expected 00000002 (Windows GUI)"

# The imports, one line per entry: "<dll> <ordinal or hint> <name or <none>>".
imports=$(awk '
  /^[[:space:]]*DLL Name:/ { dll = $3; next }
  dll != "" && /^[[:space:]]*vma:/ { next }
  dll != "" && NF == 0 { dll = ""; next }
  dll != "" && NF >= 3 { print dll, $2, $3 }
' <<<"$tables")

# The table's rows: "<library> <ordinal> <operation>", after its comments.
rows=$(grep -v '^#' "$table" | awk 'NF == 3')
[ -n "$rows" ] || fail "no ordinals in $table"

dlls=$(awk '{print $1}' <<<"$imports" | sort -u | tr '\n' ' ')
expected=$({ printf '%s\n' KERNEL32.dll msvcrt.dll; awk '{print $1 ".dll"}' <<<"$rows"; } | sort -u | tr '\n' ' ')
[ "$dlls" = "$expected" ] || fail "imports from '$dlls', expected '$expected'"

check_ordinals() {
  local dll=$1 expected=$2 got named
  got=$(awk -v d="$dll" '$1 == d {print $2}' <<<"$imports" | sort -n | tr '\n' ' ')
  [ "$got" = "$expected" ] || fail "$dll: ordinals '$got', expected '$expected'"
  named=$(awk -v d="$dll" '$1 == d && $3 != "<none>"' <<<"$imports")
  [ -z "$named" ] || fail "$dll: imported by name: $named"
}
for library in $(awk '{print $1}' <<<"$rows" | sort -u); do
  check_ordinals "$library.dll" "$(awk -v l="$library" '$1 == l {print $2}' <<<"$rows" | sort -n | tr '\n' ' ')"
done

exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && NF == 0 {on = 0} on {print $3}' <<<"$tables" |
  tr '\n' ' ')
[ "$exports" = "plugin_open " ] || fail "exports '$exports', expected plugin_open alone"
grep -q 'Export Address Table .*00000001' <<<"$tables" || fail "more than one exported address"

# Nothing loads a library or looks one up while the DLL loads: GCC's frame
# registration, which does both in DllMain, is not linked in.
loaders=$(awk '$1 == "KERNEL32.dll" && $3 ~ /^(LoadLibrary|FreeLibrary|GetModuleHandleA)/ {print $3}' <<<"$imports")
[ -z "$loaders" ] || fail "imports $(tr '\n' ' ' <<<"$loaders")"

# No exception machinery: no unwinder and its frame registration, no throw of
# libgcc or libstdc++, no personality routine. Read from the symbol table,
# which only the unstripped DLL keeps.
symbols=$("$objdump" -t "$module" | awk '/^\[ *[0-9]+\]/ {print $NF}')
if [ -n "$symbols" ]; then
  machinery=$(grep -E '^_*(register_frame|deregister_frame|gcc_register_frame|gcc_deregister_frame|Unwind_|cxa_throw|cxa_rethrow|cxa_begin_catch|cxa_allocate_exception|gxx_personality|gcc_personality|ZSt9terminate|ZSt17__throw|ZSt19__throw|ZSt20__throw|ZSt21__throw|ZSt24__throw|ZSt25__throw)' <<<"$symbols" |
    sort -u || true)
  [ -z "$machinery" ] || fail "exception machinery linked in: $(tr '\n' ' ' <<<"$machinery")"
fi

echo "ok: $module imports the host by ordinal only, exports plugin_open alone and has no exception machinery"
