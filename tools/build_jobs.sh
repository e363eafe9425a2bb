#!/usr/bin/env bash
# Prints how many compile jobs a build should run: JOBS when it is set, else one per CPU this
# process may use (nproc), but no more than one per GiB of available memory, and at least one.
# The largest translation unit takes about 0.75 GiB to compile with AddressSanitizer (0.4 GiB
# in a release build), so the cap only bites on a machine with little memory per core.
set -euo pipefail

if [ -n "${JOBS:-}" ]; then
  case $JOBS in
    *[!0-9]* | 0*) echo "build_jobs.sh: JOBS must be a positive whole number, not '$JOBS'" >&2
                   exit 2 ;;
  esac
  echo "$JOBS"
  exit 0
fi
cpus=$(nproc)
available_kib=$(sed -n 's/^MemAvailable: *\([0-9]*\) kB$/\1/p' /proc/meminfo 2>/dev/null || true)
jobs=$cpus
if [ -n "$available_kib" ]; then
  by_memory=$((available_kib / 1048576))
  [ "$by_memory" -ge 1 ] || by_memory=1
  if [ "$by_memory" -lt "$jobs" ]; then
    echo "build_jobs.sh: $by_memory compile jobs, not $cpus: $((available_kib / 1024)) MiB of" \
      "memory available, up to 0.75 GiB per job (set JOBS to choose)" >&2
    jobs=$by_memory
  fi
fi
echo "$jobs"
