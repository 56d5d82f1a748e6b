#!/usr/bin/env bash
# Extract-command speed and memory, side by side with tar in one run:
#   vorn x ARC OUT   (stored, made by vorn a0)   against   tar xf ARC -C OUT
#   vorn x ARC OUT   (zstd -3, made by vorn a3)  against   zstd -d -c ARC | tar xf - -C OUT
# on the corpora of bench_create.sh: a copy of /usr/include (links
# resolved) and 50,000 small generated files. Every run extracts into an
# empty directory (emptied outside the timing). Prints the best wall time
# of REPS runs of each and the ratio vorn/other (below 1 means vorn is
# faster), then the peak RSS of both extractions of /usr/include.
#
# Usage: bench/bench_extract.sh [VORN_BINARY]   (default: build/vorn)
# Environment: see bench/common.sh (REPS, BENCH_WORK, BENCH_DIR, KEEP).
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_setup bench_extract "${1:-}"

# Best wall time in microseconds of REPS runs of a shell command, each
# after an untimed "rm -rf out; mkdir out", plus one warm-up run.
best() {
  local cmd="$1" best="" start end t
  for ((i = 0; i <= reps; ++i)); do
    rm -rf out && mkdir out
    start=$(date +%s%N)
    bash -c "$cmd" >/dev/null 2>&1
    end=$(date +%s%N)
    t=$(( (end - start) / 1000 ))
    if [[ $i -gt 0 && ( -z $best || $t -lt $best ) ]]; then best=$t; fi
  done
  echo "$best"
}


# The extraction must give back the corpus, or the times mean nothing.
check() {
  rm -rf out && mkdir out
  bash -c "$1" >/dev/null 2>&1 || { echo "bench_extract: '$1' failed" >&2; exit 1; }
  diff -r "$2" "out/$3" >/dev/null || { echo "bench_extract: '$1' differs" >&2; exit 1; }
}

row corpus vorn seconds other seconds vorn/other
for corpus in include small; do
  files=$(find "$corpus" -type f | wc -l)
  bytes=$(du -sb "$corpus" | cut -f1)
  echo "# $corpus: $files files, $bytes bytes" >&2
  "$vorn" a0 v0.arc "$corpus/" 2>/dev/null
  "$vorn" a3 v3.arc "$corpus/" 2>/dev/null
  tar cf t.tar "$corpus"
  zstd -3 -T1 -q -f t.tar -o t.tar.zst
  check "'$vorn' x v0.arc out" "$corpus" ""
  check "'$vorn' x v3.arc out" "$corpus" ""
  check "tar xf t.tar -C out" "$corpus" "$corpus"
  v=$(best "'$vorn' x v0.arc out")
  o=$(best "tar xf t.tar -C out")
  row "$corpus" "vorn x (stored)" "$(seconds "$v")" "tar xf" "$(seconds "$o")" "$(ratio "$v" "$o")"
  v=$(best "'$vorn' x v3.arc out")
  o=$(best "zstd -d -c t.tar.zst | tar xf - -C out")
  row "$corpus" "vorn x (zstd -3)" "$(seconds "$v")" "zstd -d -c | tar xf -" "$(seconds "$o")" \
    "$(ratio "$v" "$o")"
  v=$(best "'$vorn' x - out < v3.arc")
  row "$corpus" "vorn x - (zstd -3, stdin)" "$(seconds "$v")" "" "" ""
done

if [[ -x /usr/bin/time ]]; then
  rss() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ { print $2 }'; }
  "$vorn" a0 v0.arc include/ 2>/dev/null
  "$vorn" a3 v3.arc include/ 2>/dev/null
  rm -rf out && mkdir out
  a=$(rss "$vorn" x v0.arc out)
  rm -rf out && mkdir out
  b=$(rss "$vorn" x v3.arc out)
  echo "peak RSS (KiB) extracting include: vorn x stored $a, vorn x zstd $b"
fi
