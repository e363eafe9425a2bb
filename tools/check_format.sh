#!/usr/bin/env bash
# Fails when a tracked C++ file (.cpp, .h) disagrees with .clang-format, naming the files and the
# command that reformats them. Tables included into code (.def) are left as written. Uses
# Debian 12's clang-format 14, as another version may format differently (CLANG_FORMAT=BINARY
# picks one).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

format=${CLANG_FORMAT:-}
if [ -z "$format" ]; then
  for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null; then format=$candidate; break; fi
  done
fi
if [ -z "$format" ]; then
  echo "check_format.sh: clang-format not found (Debian: apt-get install clang-format)" >&2
  exit 2
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find src tests tools bench -name '*.cpp' -o -name '*.h' | sort)
fi

# One process for all files; each disagreement is reported as FILE:LINE:COL: error: ...
status=0
report=$("$format" --dry-run --Werror "${files[@]}" 2>&1 >/dev/null) || status=$?
mapfile -t disagree < <(printf '%s\n' "$report" |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*clang-format-violations.*/\1/p' | sort -u)
if [ $status -ne 0 ] && [ ${#disagree[@]} -eq 0 ]; then
  printf '%s\n' "$report" >&2
  echo "check_format.sh: $format failed (status $status)" >&2
  exit 2
fi

if [ ${#disagree[@]} -gt 0 ]; then
  {
    echo "check_format.sh: ${#disagree[@]} file(s) disagree with .clang-format:"
    printf '  %s\n' "${disagree[@]}"
    echo "Reformat them (from the top of the checkout) with:"
    echo "  $format -i ${disagree[*]}"
    echo "A file that still disagrees after that holds something clang-format lays out anew on"
    echo "every pass (a long macro list): put // clang-format off and // clang-format on around it."
  } >&2
  exit 1
fi
echo "check_format.sh: ${#files[@]} files agree with .clang-format"
