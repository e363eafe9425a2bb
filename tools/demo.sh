#!/usr/bin/env bash
# Builds prune_fields and runs it on a throw-away copy of examples/, showing the
# summary line and the diff. The repository itself is not changed.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}

cmake -S "$top" -B "$build" >/dev/null
cmake --build "$build" -j2 --target prune_fields >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$top/examples/." "$work/"
cd "$work"
git init -q
git add -A
git -c user.name=demo -c user.email=demo@example.invalid -c commit.gpgsign=false commit -q -m "sample tree"

echo "\$ prune_fields"
"$build/prune_fields"
echo
echo "\$ git diff"
git --no-pager diff
