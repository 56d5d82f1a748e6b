# Shared set-up of the benchmark scripts (sourced, not run): the binary
# under test, the tools, the working directory and the two corpora, a copy
# of /usr/include (links resolved, so every tool sees the same bytes) and
# 50,000 small generated files.
#
# Sets: repo, vorn, reps, work (the current directory afterwards).
# Environment: REPS (default 3); BENCH_WORK, a directory that already holds
# the corpora (bench/run.sh shares one between the scripts); otherwise
# BENCH_DIR says where a temporary one goes (default $TMPDIR or /tmp) and
# KEEP=1 keeps it.
bench_setup() {
  local name="$1" binary="$2"
  repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  vorn="$(realpath "${binary:-${VORN:-$repo/build/vorn}}")"
  reps="${REPS:-3}"
  local tool
  for tool in tar zstd python3 "$vorn"; do
    command -v "$tool" >/dev/null || { echo "$name: $tool not found" >&2; exit 1; }
  done
  if [[ -n ${BENCH_WORK:-} ]]; then
    work="$BENCH_WORK"
  else
    work="$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/vorn-bench.XXXXXX")"
    [[ ${KEEP:-0} == 1 ]] || trap 'rm -rf "$work"' EXIT
  fi
  cd "$work"
  [[ -d include && -d small ]] || bench_make_corpora
}

bench_make_corpora() {
  echo "preparing corpora in $work ..." >&2
  rm -rf include small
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
}

seconds() { awk -v us="$1" 'BEGIN { printf "%.3f", us / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
row() { printf '%-9s %-28s %9s   %-28s %9s   %s\n' "$@"; }
