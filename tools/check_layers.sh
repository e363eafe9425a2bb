#!/usr/bin/env bash
# Fails when a file under src/ includes from a layer above its own. The layers, lowest first:
# base (knows nothing of Rust), syntax (the front end), migration (text and tree in, an outcome
# out), program (the command line and the operating system). Each may include from itself and
# from the layers below it; every project include names its folder ("syntax/tree.h").
set -euo pipefail
cd "$(dirname "$0")/../src"

layers=(base syntax migration program)
rank() {
  local i
  for i in "${!layers[@]}"; do
    if [ "${layers[$i]}" = "$1" ]; then
      echo "$i"
      return
    fi
  done
  echo -1
}

bad=0
for file in */*.h */*.cpp */*.def; do
  [ -e "$file" ] || continue
  own=$(rank "${file%%/*}")
  if [ "$own" -lt 0 ]; then
    echo "check_layers.sh: $file: not in a layer (${layers[*]})" >&2
    bad=1
    continue
  fi
  while IFS=: read -r line include; do
    target=$(rank "${include%%/*}")
    if [ "$include" = "${include#*/}" ] || [ "$target" -lt 0 ]; then
      echo "check_layers.sh: $file:$line: \"$include\" names no layer" >&2
      bad=1
    elif [ "$target" -gt "$own" ]; then
      echo "check_layers.sh: $file:$line: ${file%%/*} may not include \"$include\" from ${include%%/*}" >&2
      bad=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
           sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/')
done
if [ -n "$(ls ./*.h ./*.cpp 2>/dev/null)" ]; then
  echo "check_layers.sh: source files directly under src/ belong in a layer's folder" >&2
  bad=1
fi
exit "$bad"
