#!/usr/bin/env bash
# The built module is a 32-bit x86 shared object whose only exported symbol
# is plugin_open.
set -euo pipefail
module=$1
header=$(readelf -h "$module")
grep -q 'Class:[[:space:]]*ELF32' <<<"$header" || { echo "not ELF32: $module"; exit 1; }
grep -q 'Type:[[:space:]]*DYN' <<<"$header" || { echo "not a shared object: $module"; exit 1; }
grep -q 'Machine:[[:space:]]*Intel 80386' <<<"$header" || { echo "not i386: $module"; exit 1; }
exports=$(nm -D --defined-only "$module" | awk '{print $3}' | sort -u)
if [ "$exports" != "plugin_open" ]; then
  echo "exports other than plugin_open:"; echo "$exports"; exit 1
fi
echo "ok: $module exports plugin_open only"
