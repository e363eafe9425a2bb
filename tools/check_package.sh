#!/usr/bin/env bash
# Makes the Debian package from a configured and built build directory (cpack), unpacks it into
# a scratch root with dpkg -x, checks what it holds and declares, and runs the unpacked program
# on a copy of examples/ made a git repository: it must do what the build's own program does.
#   tools/check_package.sh BUILD_DIR
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check_package.sh: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
debs=("$scratch"/out/prune-fields_*.deb)
[ -f "${debs[0]}" ] && [ ${#debs[@]} -eq 1 ] || fail "cpack made no single prune-fields_*.deb"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = prune-fields ] || fail "the package is not named prune-fields"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in git libc6 libstdc++6; do
  [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $depends"
done
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort | tr '\n' ' ')
[ "$files" = "./usr/bin/prune_fields ./usr/share/man/man1/prune_fields.1.gz " ] ||
  fail "unexpected files in the package: $files"

root=$scratch/root
dpkg -x "$deb" "$root"
installed=$root/usr/bin/prune_fields
[ -x "$installed" ] || fail "no executable usr/bin/prune_fields after dpkg -x"
version=$("$installed" --version) || fail "the installed program fails on --version"
[ "$version" = "$("$build/prune_fields" --version)" ] || fail "wrong version: $version"

# The sample tree twice: once for the installed program, once for the build's.
sample() {
  mkdir -p "$1"
  cp -R "$top/examples/." "$1/"
  git -C "$1" init -q
  git -C "$1" add -A
  git -C "$1" -c user.name=check -c user.email=check@example.invalid -c commit.gpgsign=false \
    commit -q -m "sample tree"
}
sample "$scratch/installed"
sample "$scratch/built"
status=0
(cd "$scratch/installed" && "$installed" >"$scratch/installed.out" 2>"$scratch/installed.err") ||
  status=$?
[ $status -eq 0 ] || { cat "$scratch/installed.err" >&2; fail "the installed program exited $status"; }
grep -qxE 'updated [1-9][0-9]* files' "$scratch/installed.out" ||
  { cat "$scratch/installed.out" >&2; fail "the installed program rewrote nothing"; }
(cd "$scratch/built" && "$build/prune_fields" >"$scratch/built.out" 2>"$scratch/built.err") || true
cmp -s "$scratch/installed.out" "$scratch/built.out" && cmp -s "$scratch/installed.err" "$scratch/built.err" ||
  fail "the installed program's output differs from the build's"
[ "$(git -C "$scratch/installed" diff)" = "$(git -C "$scratch/built" diff)" ] ||
  fail "the installed program's edits differ from the build's"
echo "check_package.sh: $(basename "$deb") installs and runs: $(cat "$scratch/installed.out")"
