#!/usr/bin/env bash
# Runs a built prune_fields against hostile inputs and file-system faults, each
# in a fresh scratch git working tree, and prints one table row per case: exit
# status, wall time, peak memory, what happened to the files, the first line of
# standard error. A case fails when the tool hangs or dies from a signal, or
# when the files do not end as the case expects.
#   tools/hostile.sh [--binary PATH] [--quick] [inputs] [faults] [scaling]
# --quick leaves out the cases of 20 MB and more; HOSTILE_HUGE=1 adds a 4 GiB
# file; scaling times the front end (syntax_check beside the binary) on
# growing inputs. Needs git, python3, GNU time;
# the no-space case needs permission to mount a tmpfs and is skipped without it.
set -uo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
binary=$top/build-fuzz/release/prune_fields
quick=0
sections=()
while [ $# -gt 0 ]; do
  case $1 in
    --binary) binary=$(realpath "$2"); shift ;;
    --quick) quick=1 ;;
    inputs | faults | scaling) sections+=("$1") ;;
    *) echo "usage: $0 [--binary PATH] [--quick] [inputs] [faults] [scaling]" >&2; exit 2 ;;
  esac
  shift
done
[ ${#sections[@]} -gt 0 ] || sections=(inputs faults scaling)
[ -x "$binary" ] || { echo "hostile.sh: no prune_fields at $binary" >&2; exit 2; }

generator=$top/tests/fuzz/hostile_inputs.py
limit=${HOSTILE_TIMEOUT:-600}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/prune-hostile.XXXXXX")
mounted=""
cleanup() {
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
export GIT_CONFIG_NOSYSTEM=1 HOME=$scratch
failures=0
case_number=0

# A fresh working tree with crates/ and the tree's path in $tree.
new_tree() {
  case_number=$((case_number + 1))
  tree=$scratch/tree-$case_number
  mkdir -p "$tree/crates"
  git -C "$tree" init -q
}

# Adds paths to the index without copying their bytes into the object store.
track() {
  git -C "$tree" update-index --add --info-only -- "$@"
}

digest() { sha256sum "$1" 2>/dev/null | cut -c1-16; }

# run_case NAME EXPECT [ENV=VALUE...]: runs the tool in $tree (PATH and the like from
# the ENV words) and prints a row. EXPECT: "status" ("0", "101", "0|101") and,
# after a colon, a word the standard error must contain.
run_case() {
  local name=$1 expect=$2
  shift 2
  local out=$scratch/out err=$scratch/err times=$scratch/times
  (cd "$tree" && timeout -k 5 "$limit" /usr/bin/time -f '%e %M' -o "$times" \
    env "$@" "$binary" >"$out" 2>"$err")
  local status=$?
  last_status=$status
  local seconds rss
  read -r seconds rss < <(grep -E '^[0-9.]+ [0-9]+$' "$times" 2>/dev/null || echo "? 0")
  local first_error
  first_error=$(head -c 300 "$err" | head -1 | tr -d '\n' | tr '|' '/' | LC_ALL=C tr -c '[:print:]' '?')
  local verdict=held
  local wanted_status=${expect%%:*} wanted_word=${expect#*:}
  [ "$wanted_word" = "$expect" ] && wanted_word=""
  if [ $status -eq 124 ] || [ $status -eq 137 ]; then
    verdict="HANG (killed after ${limit}s)"
  elif grep -q 'terminated by signal' "$times" 2>/dev/null || [ $status -gt 128 ]; then
    verdict="SIGNAL ($(grep -o 'signal [0-9]*' "$times"))"
  elif ! [[ "|$wanted_status|" == *"|$status|"* ]]; then
    verdict="UNEXPECTED status (wanted $wanted_status)"
  elif [ -n "$wanted_word" ] && ! grep -q -- "$wanted_word" "$err" "$out"; then
    verdict="UNEXPECTED output (wanted '$wanted_word')"
  elif [ $status -eq 101 ] && ! head -1 "$err" | grep -q '^prune_fields: '; then
    verdict="UNCLEAR diagnostic"
  fi
  [ -n "${file_check:-}" ] && verdict="$verdict; $file_check"
  [[ "$verdict" == held* ]] || failures=$((failures + 1))
  printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$name" "$status" "$seconds" \
    "$((rss / 1024))" "$verdict" "$(head -c 60 "$out" | head -1)" "${first_error:0:150}"
  file_check=""
}

header() {
  echo
  echo "### $1"
  echo
  echo "| case | exit | seconds | peak MB | verdict | stdout | first line of stderr |"
  echo "|---|---|---|---|---|---|---|"
}

# expect_file PATH DIGEST WHAT: notes in the row when the file's bytes are not as expected.
expect_file() {
  local now
  now=$(digest "$1")
  [ "$now" = "$2" ] || file_check="${file_check:+$file_check; }FILE CHANGED: $3"
}

# One generated file at crates/x.rs; the run must end with `expect`, and the file
# must be unchanged unless the generator gives the pruned text.
input_case() {
  local case=$1 expect=$2 depth=${3:-}
  new_tree
  python3 "$generator" "$case" "$tree/crates/x.rs" $depth
  track crates/x.rs
  local before
  before=$(digest "$tree/crates/x.rs")
  rm -f "$scratch/expected"
  [[ $case == nest:* ]] || python3 "$generator" --expected "$case" "$scratch/expected"
  run_case "$case${depth:+ depth $depth} ($(stat -c %s "$tree/crates/x.rs") bytes)" "$expect"
  if [ -f "$scratch/expected" ] && [ "$(tail -1 "$scratch/out")" = "updated 1 files" ]; then
    cmp -s "$scratch/expected" "$tree/crates/x.rs" || echo "|  |  |  |  | PRUNED TEXT DIFFERS |  |  |"
  elif [ "$(tail -1 "$scratch/out")" != "updated 1 files" ]; then
    expect_file "$tree/crates/x.rs" "$before" "without being counted"
  fi
  rm -rf "$tree"
}

# The largest depth up to 100,000 at which the tool accepts a nesting case (0 when none).
deepest_accepted() {
  local case=$1 low=0 high=100001 middle
  new_tree
  python3 "$generator" "$1" "$tree/crates/x.rs" 1
  track crates/x.rs
  while [ $((high - low)) -gt 1 ]; do
    middle=$(((low + high) / 2))
    python3 "$generator" "$case" "$tree/crates/x.rs" "$middle"
    if (cd "$tree" && timeout -k 5 "$limit" "$binary" >/dev/null 2>&1); then
      low=$middle
    else
      high=$middle
    fi
  done
  rm -rf "$tree"
  echo "$low"
}

inputs() {
  local before
  header "Deep nesting (one file, crates/x.rs)"
  local case
  for case in $(python3 "$generator" --list | grep '^nest:'); do
    local deepest
    deepest=$(deepest_accepted "$case")
    if [ "$deepest" -ge 100000 ]; then
      input_case "$case" "0" 100000
    else
      # The deepest the guard lets through is where the stack is used most.
      [ "$deepest" -gt 0 ] && input_case "$case" "0" "$deepest"
      input_case "$case" "101:nesting deeper" $((deepest + 1))
      input_case "$case" "101:nesting deeper" 100000
    fi
  done

  header "Sizes, bytes and encodings"
  local big=(file_200mb file_200mb_one_comment file_20mb_semicolons line_50mb)
  for case in $(python3 "$generator" --list | grep -v '^nest:'); do
    if [ $quick -eq 1 ] && [[ " ${big[*]} " == *" $case "* ]]; then continue; fi
    input_case "$case" "0|101"
  done

  if [ "${HOSTILE_HUGE:-0}" = 1 ]; then
    # Offsets are 32 bits wide: a file of 4 GiB or more must be refused, not wrapped.
    # Sparse on disk, but the tool reads all of it: needs about 4.5 GB of memory.
    new_tree
    printf '%s' "$region" >"$tree/crates/x.rs"
    truncate -s $(((1 << 32) + 64)) "$tree/crates/x.rs"
    git -C "$tree" update-index --add --cacheinfo "100644,$(git hash-object --stdin </dev/null),crates/x.rs"
    before=$(digest "$tree/crates/x.rs")
    run_case "4 GiB + 64 bytes, sparse (HOSTILE_HUGE=1)" "101:too large"
    expect_file "$tree/crates/x.rs" "$before" "x.rs"
    rm -rf "$tree"
  fi

  header "Files that are not regular files"
  new_tree
  mkdir "$tree/crates/dir.rs"
  mkfifo "$tree/crates/fifo.rs"
  mknod "$tree/crates/zero.rs" c 1 5 2>/dev/null || true
  ln -s loop.rs "$tree/crates/loop.rs"
  ln -s /dev/zero "$tree/crates/devzero.rs"
  python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' \
    "$tree/crates/socket.rs"
  # The index takes any path through a stand-in file, which then makes way for the real one.
  for name in dir fifo zero loop devzero socket; do
    printf 'struct MidRegion { peak_memory: u8 }\n' >"$scratch/stand-in.rs"
    git -C "$tree" update-index --add --cacheinfo "100644,$(git -C "$tree" hash-object "$scratch/stand-in.rs"),crates/$name.rs"
  done
  run_case "directory, FIFO, /dev/zero node, link loop, link to /dev/zero, socket" "0:updated 0 files"
  # A FIFO whose writer never writes: reading it would block forever.
  new_tree
  mkfifo "$tree/crates/held.rs"
  git -C "$tree" update-index --add --cacheinfo "100644,$(git -C "$tree" hash-object "$scratch/stand-in.rs"),crates/held.rs"
  sleep 300 <>"$tree/crates/held.rs" &
  local holder=$!
  run_case "FIFO held open by a silent writer" "0:updated 0 files"
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
}

# A fake git on PATH: runs `$1` (shell) and may call the real git as "$real_git".
fake_git() {
  local bin=$scratch/fake-bin-$case_number
  mkdir -p "$bin"
  printf '#!/bin/sh\nreal_git=%s\n%s\n' "$(command -v git)" "$1" >"$bin/git"
  chmod +x "$bin/git"
  fake_path="$bin:$PATH"
}

region='struct MidRegion { peak_memory: u64, id: u32 }
'
pruned='struct MidRegion {  id: u32 }
'

faults() {
  header "File-system faults and strange listings"
  local before

  # No space left: a file with a hole in it needs new blocks when its text moves.
  # Its git directory lives outside, and the index entries are made up: hashing
  # the file would fill its holes and the small file system with them.
  new_tree
  local small=$scratch/small-fs
  mkdir -p "$small"
  if mount -t tmpfs -o size=256k tmpfs "$small" 2>/dev/null; then
    mounted=$small
    local saved_tree=$tree
    tree=$small
    git init -q --separate-git-dir "$scratch/small-fs.git" "$small"
    mkdir -p "$small/crates"
    local holed=$small/crates/holed.rs
    { printf '%s' "$region"; printf '/*'; } >"$holed"
    truncate -s 200000 "$holed"
    printf '*/\n' >>"$holed"
    printf '%s' "$region" >"$small/crates/a.rs"
    local made_up=100644,$(git hash-object --stdin </dev/null)
    git -C "$small" update-index --add --cacheinfo "$made_up,crates/a.rs" \
      --cacheinfo "$made_up,crates/holed.rs"
    before=$(digest "$holed")
    head -c 1000000 /dev/zero >"$small/filler" 2>/dev/null
    run_case "ENOSPC: rewriting a file with a hole on a full tmpfs" "101:ENOSPC"
    expect_file "$holed" "$before" "holed.rs"
    echo "|  |  |  |  | holed.rs after: $(digest "$holed") (before $before); a.rs: $(cmp -s <(printf '%s' "$pruned") "$small/crates/a.rs" && echo pruned || echo not pruned) |  |  |"
    rm -f "$small/filler"
    # A read-only mount: opening for writing fails with EROFS.
    printf '%s' "$region" >"$small/crates/a.rs"
    mount -o remount,ro "$small"
    before=$(digest "$small/crates/a.rs")
    run_case "EROFS: the tree on a read-only mount" "101:EROFS"
    expect_file "$small/crates/a.rs" "$before" "a.rs"
    tree=$saved_tree
    umount "$small"
    mounted=""
  else
    echo "| ENOSPC and EROFS | skipped: cannot mount a tmpfs here |  |  |  |  |  |"
  fi

  # Changes between listing and reading, made by a git that lists and then acts.
  local action
  for action in \
    "rm crates/b.rs" \
    "rm crates/b.rs; mkdir crates/b.rs" \
    "rm crates/b.rs; mkfifo crates/b.rs" \
    "rm crates/b.rs; ln -s /etc/hostname crates/b.rs" \
    "printf 'fn broken( {}\\n' > crates/b.rs" \
    "printf '\\377\\n' > crates/b.rs"; do
    new_tree
    printf '%s' "$region" >"$tree/crates/a.rs"
    printf '%s' "$region" >"$tree/crates/b.rs"
    printf '%s' "$region" >"$tree/crates/c.rs"
    git -C "$tree" add crates
    fake_git '"$real_git" "$@"; status=$?; '"$action"'; exit $status'
    run_case "after listing: $action" "0|101" PATH="$fake_path"
    # a.rs comes before the change; c.rs after it, pruned unless the run stopped at b.rs.
    local c_wanted=$pruned
    [ "$last_status" = 101 ] && c_wanted=$region
    cmp -s <(printf '%s' "$pruned") "$tree/crates/a.rs" || echo "|  |  |  | a.rs NOT PRUNED |  |  |  |"
    cmp -s <(printf '%s' "$c_wanted") "$tree/crates/c.rs" || echo "|  |  |  | c.rs WRONG |  |  |  |"
  done

  # Listings.
  new_tree
  local i
  for i in $(seq 1 10000); do printf '%s' "$region" >"$tree/crates/f$i.rs"; done
  git -C "$tree" add crates
  run_case "10,000 tracked files, all pruned" "0:updated 10000 files"
  cmp -s <(printf '%s' "$pruned") "$tree/crates/f10000.rs" || echo "|  |  |  |  | f10000.rs NOT PRUNED |  |  |"

  new_tree
  fake_git 'i=0; while [ $i -lt 10000 ]; do echo "crates/missing$i.rs"; i=$((i+1)); done'
  run_case "git lists 10,000 paths that do not exist" "0:updated 0 files" PATH="$fake_path"

  new_tree
  fake_git 'head -c 50000000 /dev/zero | tr "\\0" "a"; echo .rs; head -c 10000000 /dev/zero >&2'
  run_case "git prints a 50 MB line and 10 MB of NULs on stderr, then succeeds" "0:updated 0 files" \
    PATH="$fake_path"

  new_tree
  fake_git 'printf "crates/a.rs\\n\\377\\376.rs\\n"'
  printf '%s' "$region" >"$tree/crates/a.rs"
  before=$(digest "$tree/crates/a.rs")
  run_case "git prints invalid UTF-8" "101:not valid UTF-8" PATH="$fake_path"
  expect_file "$tree/crates/a.rs" "$before" "a.rs"

  new_tree
  fake_git 'echo crates/a.rs; kill -9 $$'
  run_case "git killed by a signal" "101:signal 9" PATH="$fake_path"

  new_tree
  printf '%s' "$region" >"$tree/crates/caf$(printf '\303\251').rs"
  printf '%s' "$region" >"$tree/crates/tab$(printf '\t')name.rs"
  printf '%s' "$region" >"$tree/crates/plain.rs"
  git -C "$tree" add crates
  for name in "caf$(printf '\303\251').rs" "tab$(printf '\t')name.rs"; do
    cmp -s <(printf '%s' "$region") "$tree/crates/$name" ||
      file_check="${file_check:+$file_check; }crates/$(printf '%q' "$name") changed before the run"
  done
  run_case "names git quotes (non-ASCII, tab) beside a plain one" "0:updated 3 files"
  for name in "caf$(printf '\303\251').rs" "tab$(printf '\t')name.rs"; do
    cmp -s <(printf '%s' "$pruned") "$tree/crates/$name" ||
      echo "|  |  |  | NOT PRUNED: crates/$(printf '%q' "$name") |  |  |  |"
  done

  new_tree
  printf '%s' "$region" >"$tree/crates/a.rs"
  git -C "$tree" add crates
  (cd "$tree" && timeout 60 "$binary" >/dev/full 2>"$scratch/err"); local status=$?
  echo "| stdout is /dev/full | $status |  |  | $([ $status -eq 101 ] && grep -q ENOSPC "$scratch/err" && echo held || echo UNEXPECTED) |  | $(head -1 "$scratch/err") |"

  new_tree
  printf 'fn broken( {}\n' >"$tree/crates/a.rs"
  git -C "$tree" add crates
  (cd "$tree" && timeout 60 "$binary" >/dev/null 2>/dev/full); status=$?
  echo "| stderr is /dev/full, fatal parse error | $status |  |  | $([ $status -eq 101 ] && echo held || echo UNEXPECTED) |  |  |"
}

scaling() {
  echo
  echo "### Time against input size"
  echo
  python3 "$top/tests/fuzz/scaling.py" "$(dirname "$binary")/syntax_check" ||
    failures=$((failures + 1))
}

for section in "${sections[@]}"; do "$section"; done
echo
echo "binary: $binary; cases that did not hold: $failures"
[ $failures -eq 0 ]
