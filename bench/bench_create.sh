#!/usr/bin/env bash
# Creation, vorn against GNU tar and the zstd command, on every corpus:
#   vorn a0 ARC DIR/    against   tar cf ARC DIR
#   vorn aN ARC DIR/    against   tar cf - DIR | zstd -N -T1 > ARC   (N = 1, 3, 19)
#   vorn a3 ARC DIR/    against   tar cf - DIR | zstd -3 -T0 > ARC   (the peer a
#   vorn a19 ARC DIR/             tar cf - DIR | zstd -19 -T0 > ARC  user types
#                                 here: as many compression threads as the
#                                 machine has, like vorn's default)
#   vorn a0 ARC DIR/    against   tar cf ARC DIR, the page cache dropped before
#                                 each run (the corpora in BENCH_COLD, where
#                                 the cache can be dropped)
# then the sizes of the compressed archives of each level. Level 19 runs on
# the corpora in BENCH_A19 only (default: include). First, the corpus's
# limit rows (bench_limits, common.sh): every file read once in parallel,
# or the large file copied; each row's /limit is its time over that.
#
# Usage: bench/bench_create.sh [--million] [VORN_BINARY]   (default: build/vorn)
# Environment and method: see bench/common.sh. bench/run.sh runs this and
# the extraction rows in one run, with one table.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bench_create_rows() {
  local c="$1" level
  bench_limits "$c"
  VPREP="rm -f arc/$c.a0.vorn" PPREP="rm -f arc/$c.tar" \
    bench_pair "$c" "create a0" "$vorn_q a0 arc/$c.a0.vorn $c/" "tar cf" "tar cf arc/$c.tar $c"
  bench_made["arc/$c.a0.vorn"]=1 bench_made["arc/$c.tar"]=1
  local -a levels=(1 3)
  [[ " ${BENCH_A19-include} " == *" $c "* ]] && levels+=(19)
  for level in "${levels[@]}"; do
    VPREP="rm -f arc/$c.a$level.vorn" PPREP="rm -f arc/$c.t$level.tar.zst" \
      bench_pair "$c" "create a$level" "$vorn_q a$level arc/$c.a$level.vorn $c/" \
      "tar cf - | zstd -$level -T1" "tar cf - $c | zstd -$level -T1 -q > arc/$c.t$level.tar.zst"
    bench_made["arc/$c.a$level.vorn"]=1 bench_made["arc/$c.t$level.tar.zst"]=1
    if [[ $level == 3 || $level == 19 ]]; then
      VPREP="rm -f arc/$c.a$level.vorn" PPREP="rm -f arc/$c.t${level}T0.tar.zst" \
        bench_pair "$c" "create a$level" "$vorn_q a$level arc/$c.a$level.vorn $c/" \
        "tar cf - | zstd -$level -T0" \
        "tar cf - $c | zstd -$level -T0 -q > arc/$c.t${level}T0.tar.zst"
      rm -f "arc/$c.t${level}T0.tar.zst"
    fi
  done
  if [[ " ${BENCH_COLD-small} " == *" $c "* ]]; then
    if bench_can_drop_caches; then
      VPREP="rm -f arc/$c.a0.vorn; bench_drop_caches" PPREP="rm -f arc/$c.tar; bench_drop_caches" \
        bench_pair "$c" "create a0 cold" "$vorn_q a0 arc/$c.a0.vorn $c/" "tar cf (cold)" \
        "tar cf arc/$c.tar $c"
    else
      bench_note "$c: no cold-cache row: the page cache cannot be dropped here (needs root)"
    fi
  fi
  for level in "${levels[@]}"; do
    bench_size_row "$c" "size a$level" "arc/$c.a$level.vorn" "tar | zstd -$level" \
      "arc/$c.t$level.tar.zst"
  done
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  bench_main bench_create_rows -- "$@"
  bench_report
fi
