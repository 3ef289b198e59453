#!/usr/bin/env bash
# The product's folders are layers, each including only itself and the
# layers below it: the host's records, then the platform, the byte source,
# the FLAC format, the decoder, the demuxer's entry points and, on top, the
# plugin's registration. An include that runs back up fails here, naming
# the file and the line.
set -euo pipefail
root=$1
layers=(host platform io format decoder demux plugin)
rank() {
  local i
  for i in "${!layers[@]}"; do
    [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}
bad=0
for folder in "${layers[@]}"; do
  own=$(rank "$folder")
  while IFS=: read -r file line text; do
    included=$(sed -E 's/^#include "([^/"]+)\/.*/\1/' <<<"$text")
    theirs=$(rank "$included")
    if [ "$theirs" -lt 0 ] || [ "$theirs" -gt "$own" ]; then
      echo "${file#"$root"/}:$line includes $included/, which is not below $folder/"
      bad=1
    fi
  done < <(grep -Hn '^#include "' "$root/$folder"/*.h "$root/$folder"/*.cpp 2>/dev/null || true)
done
[ "$bad" -eq 0 ] && echo "ok: every include of ${layers[*]} stays in its layer or below"
exit "$bad"
