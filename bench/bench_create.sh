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
# Environment: REPS (default 3), BENCH_DIR (where the temporary directory
# goes; default $TMPDIR or /tmp), KEEP=1 keeps it.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
vorn="$(realpath "${1:-${VORN:-$repo/build/vorn}}")"
reps="${REPS:-3}"
for tool in tar zstd python3 "$vorn"; do
  command -v "$tool" >/dev/null || { echo "bench_create: $tool not found" >&2; exit 1; }
done

work="$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/vorn-bench.XXXXXX")"
[[ ${KEEP:-0} == 1 ]] || trap 'rm -rf "$work"' EXIT
cd "$work"

echo "preparing corpora in $work ..." >&2
cp -rL /usr/include include 2>/dev/null || true
python3 - <<'EOF'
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
EOF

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

seconds() { awk -v us="$1" 'BEGIN { printf "%.3f", us / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

printf '%-9s %-28s %9s   %-28s %9s   %s\n' corpus vorn seconds other seconds vorn/other
for corpus in include small; do
  files=$(find "$corpus" -type f | wc -l)
  bytes=$(du -sb "$corpus" | cut -f1)
  echo "# $corpus: $files files, $bytes bytes" >&2
  v=$(best "'$vorn' a0 v.arc $corpus/")
  o=$(best "tar cf t.tar $corpus")
  printf '%-9s %-28s %9s   %-28s %9s   %s\n' "$corpus" "vorn a0" "$(seconds "$v")" \
    "tar cf" "$(seconds "$o")" "$(ratio "$v" "$o")"
  v=$(best "'$vorn' a3 v.arc $corpus/")
  o=$(best "tar cf - $corpus | zstd -3 -T1 -q > t.tar.zst")
  printf '%-9s %-28s %9s   %-28s %9s   %s\n' "$corpus" "vorn a3" "$(seconds "$v")" \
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
