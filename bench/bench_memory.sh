#!/usr/bin/env bash
# Peak memory of compression by level and thread count (opt-in, slow: one
# run of each; levels 19 and 22 take a minute or more on one thread): vorn
# aN on the include corpus for N in BENCH_LEVELS (default "3 9 19 22") and
# VORN_THREADS in BENCH_THREADS (default "1 4 16"), beside
# tar cf - | zstd -19 -T1 and -T4. Peak RSS is GNU time's %M of the
# largest process; the time is the wall time of that one run.
#
# Usage: bench/bench_memory.sh [VORN_BINARY]   (default: build/vorn)
# Environment: BENCH_WORK, BENCH_DIR, KEEP (see bench/common.sh),
# BENCH_LEVELS, BENCH_THREADS.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# Runs CMD once under GNU time; prints LABEL, its peak RSS and its time.
bench_memory_run() {
  local label="$1" cmd="$2" start end
  bench_note "memory: $label"
  start="${EPOCHREALTIME//[!0-9]/}"
  bench_rss_run "$cmd" scratch/memory.log
  end="${EPOCHREALTIME//[!0-9]/}"
  echo "$label: $(bench_mib "$rss_kib") MiB, $(bench_seconds $((end - start))) s"
  rm -f arc/memory.*
}

bench_memory_rows() {
  local c="$1" level threads
  [[ $c == include ]] || return 0
  for level in ${BENCH_LEVELS:-3 9 19 22}; do
    for threads in ${BENCH_THREADS:-1 4 16}; do
      bench_memory_run "vorn a$level VORN_THREADS=$threads" \
        "env VORN_THREADS=$threads $vorn_q a$level arc/memory.vorn $c/"
    done
  done
  for threads in 1 4; do
    bench_memory_run "tar cf - | zstd -19 -T$threads" \
      "tar cf - $c | zstd -19 -T$threads -q -o arc/memory.tar.zst"
  done
}

BENCH_CORPORA=include bench_main bench_memory_rows -- "$@"
