#!/usr/bin/env bash
# The benchmark: vorn against GNU tar and the zstd command, side by side in
# one run on shared corpora (a copy of /usr/include, 50,000 small generated
# files, one 1 GiB file, and with --million 1,000,000 generated files), then
# one table:
#   creation     vorn a0/a1/a3/a19   against   tar cf, tar cf - | zstd -N -T1,
#                                              tar cf - | zstd -3 -T0 and -19 -T0;
#                                              and the corpus's limit (its files
#                                              read in parallel, the large file
#                                              copied), with vorn's ratio to it
#                vorn a0, cold cache against   tar cf, cold cache (where the
#                                              page cache can be dropped)
#   sizes        vorn a1/a3/a19      against   the .tar.zst of the same level
#   extraction   vorn x (stored, a3, a3 from stdin)
#                                    against   tar xf, zstd -d -c | tar xf -
#   listing      vorn-list           against   tar tf, zstd -d -c | tar tf -
#                (when vorn-list is built)
# Each time is the median wall time of REPS runs (default 5) after one
# warm-up, with the peak RSS of both sides; ratio = vorn/peer, lower is
# better. Then the terminator coders alone (build/bench/coder_bench), when
# built. The rows are in bench/bench_create.sh and bench/bench_extract.sh;
# the method and every knob are described in bench/common.sh.
#
# Usage: bench/run.sh [--million] [VORN_BINARY]   (default: build/vorn; run make first)
# Environment: REPS, BENCH_WORK, BENCH_DIR, KEEP, BENCH_MILLION,
# BENCH_CORPORA, BENCH_A19, BENCH_STDIN, BENCH_COLD, BENCH_TSV (write the results as
# TSV too), VORN_LIST, VORN_THREADS, BENCH_READERS, BENCH_LIMITS=0 (no limit rows),
# BENCH_CODERS=0 (skip the coders).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/bench_create.sh"
source "$here/bench_extract.sh"

started=$SECONDS
bench_main bench_create_rows bench_extract_rows -- "$@"
coder="$(dirname "$vorn")/bench/coder_bench"
if [[ ${BENCH_CODERS:-1} != 0 && -x $coder ]]; then
  echo "== terminator coders ($coder)"
  "$coder"
fi
bench_report
echo "total $((SECONDS - started)) s"
