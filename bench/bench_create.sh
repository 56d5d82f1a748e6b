#!/usr/bin/env bash
# Create-command speed and memory, side by side with tar in one run:
#   vorn a0 ARC DIR/   against   tar cf ARC DIR
#   vorn a3 ARC DIR/   against   tar cf - DIR | zstd -3 -T1 > ARC
# on two corpora made under a temporary directory: a copy of /usr/include
# (links resolved, so both tools archive the same bytes) and 50,000 small
# generated files. Prints the best wall time of REPS runs of each and the
# ratio vorn/other (below 1 means vorn is faster), then the peak RSS of
# vorn a0, vorn a3 and zstd -3 on the tar of /usr/include.
#
# Usage: bench/bench_create.sh [VORN_BINARY]   (default: build/vorn)
# Environment: see bench/common.sh (REPS, BENCH_WORK, BENCH_DIR, KEEP).
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_setup bench_create "${1:-}"

# Best wall time in seconds of REPS runs of a shell command (after one
# warm-up run that fills the page cache).
best() {
  local cmd="$1" best="" start end t
  bash -c "$cmd" >/dev/null 2>&1
  for ((i = 0; i < reps; ++i)); do
    start=$(date +%s%N)
    bash -c "$cmd" >/dev/null 2>&1
    end=$(date +%s%N)
    t=$(( (end - start) / 1000 ))
    if [[ -z $best || $t -lt $best ]]; then best=$t; fi
  done
  echo "$best"
}


row corpus vorn seconds other seconds vorn/other
for corpus in include small; do
  files=$(find "$corpus" -type f | wc -l)
  bytes=$(du -sb "$corpus" | cut -f1)
  echo "# $corpus: $files files, $bytes bytes" >&2
  v=$(best "'$vorn' a0 v.arc $corpus/")
  o=$(best "tar cf t.tar $corpus")
  row "$corpus" "vorn a0" "$(seconds "$v")" \
    "tar cf" "$(seconds "$o")" "$(ratio "$v" "$o")"
  v=$(best "'$vorn' a3 v.arc $corpus/")
  o=$(best "tar cf - $corpus | zstd -3 -T1 -q > t.tar.zst")
  row "$corpus" "vorn a3" "$(seconds "$v")" \
    "tar cf - | zstd -3 -T1" "$(seconds "$o")" "$(ratio "$v" "$o")"
  "$vorn" a3 v.arc "$corpus/" 2>/dev/null
  tar cf - "$corpus" | zstd -3 -T1 -q > t.tar.zst
  echo "# $corpus sizes: vorn a3 $(stat -c %s v.arc), tar|zstd -3 $(stat -c %s t.tar.zst)" >&2
done

if [[ -x /usr/bin/time ]]; then
  rss() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ { print $2 }'; }
  tar cf include.tar include
  echo "peak RSS (KiB) on include: vorn a0 $(rss "$vorn" a0 v.arc include/)," \
    "vorn a3 $(rss "$vorn" a3 v.arc include/)," \
    "zstd -3 -T1 on its tar $(rss zstd -3 -T1 -q -f include.tar -o t.tar.zst)"
fi
