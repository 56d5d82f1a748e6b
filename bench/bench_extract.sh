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
# Environment: REPS (default 3), BENCH_DIR (where the temporary directory
# goes; default $TMPDIR or /tmp), KEEP=1 keeps it.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
vorn="$(realpath "${1:-${VORN:-$repo/build/vorn}}")"
reps="${REPS:-3}"
for tool in tar zstd python3 "$vorn"; do
  command -v "$tool" >/dev/null || { echo "bench_extract: $tool not found" >&2; exit 1; }
done

work="$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/vorn-bench.XXXXXX")"
[[ ${KEEP:-0} == 1 ]] || trap 'rm -rf "$work"' EXIT
cd "$work"

echo "preparing corpora in $work ..." >&2
cp -rL /usr/include include 2>/dev/null || true
python3 - <<'PY'
import os, random
rng = random.Random(2019)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
         for _ in range(2000)]
for d in range(500):
    path = os.path.join("small", "d%03d" % d)
    os.makedirs(path)
    for f in range(100):
        size = rng.randint(0, 3000)
        text = b" ".join(rng.choice(words) for _ in range(size // 5 + 1))[:size]
        with open(os.path.join(path, "file%03d.txt" % f), "wb") as out:
            out.write(text)
PY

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

seconds() { awk -v us="$1" 'BEGIN { printf "%.3f", us / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
row() { printf '%-9s %-28s %9s   %-28s %9s   %s\n' "$@"; }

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
