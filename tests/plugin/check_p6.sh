#!/usr/bin/env bash
# The built DLL runs on a P6 (Pentium Pro and later): none of its
# instructions needs MMX, SSE or any later extension (their registers, their
# cache, fence and state instructions, the newer integer ones). cmov and
# fcomi are the P6's own and stay, and so does tzcnt: it is bsf with a rep
# prefix, which GCC writes for generic tuning (mingw-w64's runtime has it)
# where the operand is not zero, and which a P6 runs as bsf, to the same
# result.
#   check_p6.sh OBJDUMP MODULE
set -euo pipefail
objdump=$1
module=$2
found=$("$objdump" -d --no-show-raw-insn "$module" | awk '
  /^[0-9a-f]+ <.*>:$/ { fn = $2; next }
  /^ *[0-9a-f]+:\t/ {
    split($0, part, "\t")
    insn = part[2]
    if (insn ~ /%([xyz]?mm[0-9]|k[0-7])/ ||
        insn ~ /^(emms|femms|ldmxcsr|stmxcsr|[slm]fence|clflush|prefetch|movnti|fxsave|fxrstor|sysenter|sysexit|popcnt|lzcnt|movbe|crc32|rdtscp)/)
      print fn " " insn
  }')
if [ -n "$found" ]; then
  echo "$module: $(wc -l <<<"$found") instructions a P6 does not have, the first of them:"
  head -n 20 <<<"$found"
  exit 1
fi
echo "ok: $module has only P6 instructions"
