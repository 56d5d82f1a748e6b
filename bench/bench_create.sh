#!/usr/bin/env bash
# Creation, vorn against GNU tar and the zstd command, on every corpus:
#   vorn a0 ARC DIR/    against   tar cf ARC DIR
#   vorn aN ARC DIR/    against   tar cf - DIR | zstd -N -T1 > ARC   (N = 1, 3, 19)
# then the sizes of the compressed archives of each level. Level 19 runs on
# the corpora in BENCH_A19 only (default: include).
#
# Usage: bench/bench_create.sh [--million] [VORN_BINARY]   (default: build/vorn)
# Environment and method: see bench/common.sh. bench/run.sh runs this and
# the extraction rows in one run, with one table.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bench_create_rows() {
  local c="$1" level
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
  done
  for level in "${levels[@]}"; do
    bench_size_row "$c" "size a$level" "arc/$c.a$level.vorn" "tar | zstd -$level" \
      "arc/$c.t$level.tar.zst"
  done
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  bench_main bench_create_rows -- "$@"
  bench_report
fi
