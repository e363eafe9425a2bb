#!/usr/bin/env bash
# Builds prune_fields alone (no tests, so no test framework) in build-demo/ and runs it on a
# throw-away copy of examples/, showing the summary line and the diff. The checkout is not
# changed apart from build-demo/.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build-demo}

"$top/tools/install_missing.sh" demo
[ -x "$build/prune_fields" ] ||
  echo "demo.sh: building prune_fields in ${build#"$top"/}/ (about 35 s of processor time the first time)" >&2
cmake -S "$top" -B "$build" -DPRUNE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$("$top/tools/build_jobs.sh")" --target prune_fields >/dev/null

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
