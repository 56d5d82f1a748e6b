# shellcheck shell=bash
# Shared machinery of the benchmark scripts (sourced, not run): arguments,
# tools, the working directory and its corpora, timing, peak memory, the
# result rows and the final report.
#
# Corpora, all made under the working directory and shared by every row:
#   include  a copy of /usr/include, links resolved (cp -rL), so every tool
#            reads the same bytes
#   small    50,000 generated text files, 0..3000 bytes, in 500 directories
#   big      one generated 1 GiB text file (words of a fixed 8 MiB text,
#            rotated), for the large-file rows
#   million  (opt-in: --million or BENCH_MILLION=1, slow) 1,000,000 generated
#            text files, 0..2048 bytes (1 KiB on average), 1,000 directories
#            of 1,000 files
# The generated ones are deterministic (fixed seeds), so a rerun measures
# the same trees.
#
# How a row is measured (bench_pair): both commands run from the working
# directory, first once each as a warm-up that fills the page cache, records
# the peak RSS and checks the result; then REPS times each, vorn and peer
# interleaved so that drift on a noisy machine hits both alike. Before every
# run, untimed: the output is deleted (a fresh empty directory for an
# extraction) and `sync` flushes what the previous run left dirty. A timed
# run is wall time from just before the command to its exit, with its
# standard output and standard error sent to /dev/null; a non-zero exit
# code aborts the whole benchmark. The figure is the median of the REPS
# runs. Each timed run's processor time (user + system, of every process
# it waited for: the shell's `times` for its children, before and after)
# is kept too, and the row shows the median of those beside the wall time.
#
# Limits (bench_limit): what the machine allows at best for a corpus,
# timed the same way (REPS runs after a warm-up, median): for a tree,
# reading every file once on BENCH_READERS parallel readers (find | xargs
# -P N cat > /dev/null, four batches of files a reader); for the 1 GiB
# file, a plain copy of it (cp). The
# table gives each creation row of that corpus its ratio to the limit
# (vorn's time / the limit's) in the "/limit" column.
#
# Peak RSS is GNU time's %M (getrusage ru_maxrss, KiB) of each process on
# its own: every stage of a pipeline gets its own /usr/bin/time, and the row
# reports the largest stage (the TSV names each one). Wrapping the whole
# `bash -c 'a | b'` instead would report the same maximum (wait4 folds in
# the maxima of the children the shell reaped), but could not say which
# process it was.
#
# Environment:
#   REPS          timed runs per command (default 5), after one warm-up
#   BENCH_WORK    a directory to work in; it keeps the corpora between runs
#                 (the million-file one takes minutes to make); the run
#                 makes arc/, out/ and scratch/ there and deletes them at
#                 the end
#   BENCH_DIR     where a temporary working directory goes otherwise
#                 (default $TMPDIR or /tmp); it is deleted at the end
#   KEEP=1        keep everything (the temporary directory, archives)
#   BENCH_MILLION=1  add the million-file corpus (same as --million)
#   BENCH_CORPORA the corpora to run (default "include small big"); e.g.
#                 BENCH_CORPORA=million runs the million-file one alone; any
#                 other name is a directory already in BENCH_WORK
#   BENCH_A19     corpora that get the level-19 rows (default "include";
#                 one run of zstd -19 takes about a minute there and 80 s on
#                 small, which adds a quarter of an hour: BENCH_A19="include
#                 small")
#   BENCH_STDIN   corpora that get the extraction from standard input
#                 (default "include small"; on the million-file one each
#                 extraction with its deletion takes minutes)
#   BENCH_COMPARE corpora that get the comparison rows, vorn-list ARC DIR
#                 against tar -df (default "include")
#   BENCH_COLD    corpora that get the cold-cache row: vorn a0 against tar cf,
#                 the page cache dropped (echo 3 > /proc/sys/vm/drop_caches)
#                 before each run, warm-up included (default "small"; the
#                 row is left out, with a note, where dropping is refused:
#                 it needs root; it slows everything else on the machine
#                 for a moment)
#   BENCH_TSV     also write the results there as TSV
#   VORN_LIST     the listing program (default vorn-list beside vorn; its
#                 rows are left out when it does not exist)
#   VORN_THREADS  passed through to vorn untouched (shown in the header)
#   BENCH_READERS parallel readers of the limit rows (default: the
#                 processors, nproc)
#   BENCH_LIMITS=0  leave the limit rows out

# --- arguments and set-up -------------------------------------------------

bench_die() {
  echo "bench: $*" >&2
  exit 1
}

# Shows what a failed command said: vorn's own messages ("vorn: ...") if
# there are any, since its standard error also lists every entry, else the
# last lines.
bench_show_errors() {
  if grep -q '^vorn: ' "$1"; then
    grep '^vorn: ' "$1" | head -n 5 >&2
  else
    tail -n 5 "$1" >&2
  fi
}

bench_note() { echo "[$(date +%H:%M:%S)] $*" >&2; }

# Reads [--million] [VORN_BINARY]; sets repo, vorn, vorn_q (shell-quoted),
# vorn_list (empty without one), reps, corpora.
bench_args() {
  local binary="" million="${BENCH_MILLION:-0}" arg
  for arg in "$@"; do
    case "$arg" in
      --million) million=1 ;;
      -h | --help)
        sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
        exit 0
        ;;
      -*) bench_die "unknown option $arg (try --help)" ;;
      *) [[ -z $binary ]] || bench_die "more than one binary given"; binary="$arg" ;;
    esac
  done
  repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  binary="${binary:-$repo/build/vorn}"
  [[ -x $binary ]] || bench_die "$binary is not an executable (run make first)"
  vorn="$(realpath "$binary")"
  printf -v vorn_q '%q' "$vorn"
  vorn_list="${VORN_LIST:-$(dirname "$vorn")/vorn-list}"
  if [[ -x $vorn_list ]]; then
    vorn_list="$(realpath "$vorn_list")"
  else
    vorn_list=""
  fi
  reps="${REPS:-5}"
  [[ $reps =~ ^[1-9][0-9]*$ ]] || bench_die "REPS must be a positive number, not '$reps'"
  read -ra corpora <<<"${BENCH_CORPORA:-include small big}"
  [[ $million == 1 && " ${corpora[*]} " != *" million "* ]] && corpora+=(million)
  [[ ${#corpora[@]} -gt 0 ]] || bench_die "BENCH_CORPORA names no corpus"
  return 0
}

# Checks the tools, enters the working directory, makes what corpora are
# missing and opens the result file.
bench_setup() {
  local tool
  for tool in tar zstd python3 /usr/bin/time awk sort diff find du sync; do
    command -v "$tool" >/dev/null || bench_die "$tool not found"
  done
  /usr/bin/time -f %M true 2>&1 | grep -qx '[0-9]*' ||
    bench_die "/usr/bin/time is not GNU time (needs -f %M)"
  if [[ -n ${BENCH_WORK:-} ]]; then
    mkdir -p "$BENCH_WORK"
    work="$(realpath "$BENCH_WORK")"
    bench_scratch_only=1
  else
    work="$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/vorn-bench.XXXXXX")"
    bench_scratch_only=0
  fi
  trap bench_cleanup EXIT
  trap 'exit 130' INT TERM
  cd "$work"
  rm -rf arc out scratch
  mkdir arc scratch
  local corpus
  for corpus in "${corpora[@]}"; do
    [[ $corpus =~ ^[A-Za-z0-9_][A-Za-z0-9._-]*$ ]] || bench_die "bad corpus name '$corpus'"
    [[ -d $corpus ]] || bench_make_corpus "$corpus"
  done
  results="$work/scratch/results.tsv"
  printf '%s\n' "$(bench_tsv_columns)" >"$results"
  declare -gA bench_made=()
}

bench_cleanup() {
  local rc=$?
  if [[ ${KEEP:-0} == 1 ]]; then
    echo "bench: kept $work" >&2
    exit "$rc"
  fi
  cd "$work" && bench_remove_out
  cd /
  if [[ $bench_scratch_only == 1 ]]; then
    rm -rf "$work/arc" "$work/out" "$work/scratch" "$work"/*.tmp
  else
    rm -rf "$work"
  fi
  exit "$rc"
}

# Each corpus is made under NAME.tmp and renamed when complete, so an
# interrupted run never leaves a partial tree that a later one would reuse.
bench_make_corpus() {
  local name="$1"
  bench_note "making corpus $name in $work"
  rm -rf "$name.tmp"
  case "$name" in
    include)
      # Dangling links fail to copy and are left out, for every tool alike.
      cp -rL /usr/include include.tmp 2>/dev/null || true
      ;;
    small)
      python3 - small.tmp <<'PY'
import os, random, sys
rng = random.Random(2019)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
         for _ in range(2000)]
for d in range(500):
    path = os.path.join(sys.argv[1], "d%03d" % d)
    os.makedirs(path)
    for f in range(100):
        size = rng.randint(0, 3000)
        text = b" ".join(rng.choice(words) for _ in range(size // 5 + 1))[:size]
        with open(os.path.join(path, "file%03d.txt" % f), "wb") as out:
            out.write(text)
PY
      ;;
    big)
      python3 - big.tmp <<'PY'
import os, random, sys
rng = random.Random(1 << 30)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
         for _ in range(4000)]
pool = b" ".join(rng.choices(words, k=1_500_000))[: 8 << 20]
os.makedirs(sys.argv[1])
with open(os.path.join(sys.argv[1], "one.txt"), "wb") as out:
    for k in range(128):
        at = rng.randrange(len(pool))
        out.write(pool[at:] + pool[:at])
PY
      ;;
    million)
      # Slices of a 32 MiB word text: text-like and compressible, and fast
      # enough to write a million of (drawing every word would take long).
      python3 - million.tmp <<'PY'
import os, random, sys
rng = random.Random(1000000)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
         for _ in range(4000)]
pool = b" ".join(rng.choices(words, k=6_000_000))[: 32 << 20]
for d in range(1000):
    path = os.path.join(sys.argv[1], "d%03d" % d)
    os.makedirs(path)
    for f in range(1000):
        size = rng.randint(0, 2048)
        at = rng.randrange(len(pool) - size)
        with open(os.path.join(path, "f%03d.txt" % f), "wb") as out:
            out.write(pool[at : at + size])
PY
      ;;
    *) bench_die "no such corpus: $name" ;;
  esac
  mv "$name.tmp" "$name"
}

# --- one measured row -----------------------------------------------------

# Runs CMD once with every pipeline stage under its own /usr/bin/time and
# its standard error in LOG. Sets rss_kib (largest stage) and rss_stages
# ("name=KiB,..." in pipeline order). Aborts if the command fails.
bench_rss_run() {
  local cmd="$1" log="$2" wrapped="" stage name i=0 kib
  local -a stages
  rm -f scratch/rss.*
  local rest="$cmd"
  while [[ $rest == *" | "* ]]; do
    stages+=("${rest%% | *}")
    rest="${rest#* | }"
  done
  stages+=("$rest")
  for stage in "${stages[@]}"; do
    wrapped+="${wrapped:+ | }/usr/bin/time -f %M -o scratch/rss.$i $stage"
    i=$((i + 1))
  done
  if eval "$wrapped" >/dev/null 2>"$log"; then :; else
    local rc=$?
    bench_show_errors "$log"
    bench_die "exit code $rc from: $cmd (warm-up run)"
  fi
  rss_kib=0
  rss_stages=""
  for ((i = 0; i < ${#stages[@]}; ++i)); do
    kib="$(tail -n 1 "scratch/rss.$i")"
    [[ $kib =~ ^[0-9]+$ ]] || bench_die "no peak RSS for stage $i of: $cmd"
    name="${stages[i]%% *}"
    name="${name//\'/}"
    rss_stages+="${rss_stages:+,}${name##*/}=$kib"
    ((kib > rss_kib)) && rss_kib=$kib
  done
  return 0
}

# The processor time (user + system) of the shell's children so far, in
# microseconds: the second line of `times`, which runs in this shell (in a
# command substitution it would count the subshell's children only).
bench_children_cpu_us() {
  local line
  times >"$work/scratch/times"
  line="$(sed -n 2p "$work/scratch/times")"
  awk -v t="$line" 'BEGIN {
    n = split(t, f, " "); us = 0
    for (i = 1; i <= n; ++i) { split(f[i], ms, "m"); sub("s", "", ms[2]); us += (ms[1] * 60 + ms[2]) * 1e6 }
    printf "%.0f", us }'
}

# Runs CMD once, untimed PREP first; sets run_us to its wall time and
# cpu_us to its processor time (user + system), in microseconds. Aborts if
# the command fails: a failure is never timed.
bench_timed_run() {
  local cmd="$1" prep="$2" start end cpu0 cpu1
  eval "$prep"
  sync
  bench_children_cpu_us >"$work/scratch/cpu0"
  start="${EPOCHREALTIME//[!0-9]/}"
  if eval "$cmd" >/dev/null 2>&1; then :; else
    local rc=$?
    echo "bench: exit code $rc from: $cmd (timed run); running it again to show why:" >&2
    eval "$prep"
    eval "$cmd" >/dev/null 2>"$work/scratch/failed.log" || true
    bench_show_errors "$work/scratch/failed.log"
    bench_die "exit code $rc from: $cmd (timed run)"
  fi
  end="${EPOCHREALTIME//[!0-9]/}"
  bench_children_cpu_us >"$work/scratch/cpu1"
  run_us=$((end - start))
  cpu_us=$(($(<"$work/scratch/cpu1") - $(<"$work/scratch/cpu0")))
}

bench_median() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 }
    END { if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# bench_pair CORPUS OPERATION VORN_CMD PEER_LABEL PEER_CMD
# Optional, as variables set for the call:
#   VPREP, PPREP   untimed set-up before each run of vorn / of the peer
#   VCHECK, PCHECK run after the warm-up; must succeed (checks the output)
bench_pair() {
  local corpus="$1" op="$2" vcmd="$3" plabel="$4" pcmd="$5"
  local vprep="${VPREP:-:}" pprep="${PPREP:-:}" vcheck="${VCHECK:-}" pcheck="${PCHECK:-}"
  local vrss vstages prss pstages i
  local -a vt=() pt=() vc=() pc=()
  bench_note "$corpus: $op (vorn vs $plabel), warm-up"
  eval "$vprep"
  bench_rss_run "$vcmd" "$work/scratch/vorn.log"
  vrss=$rss_kib vstages=$rss_stages
  if [[ -n $vcheck ]] && ! eval "$vcheck" >/dev/null 2>&1; then
    bench_die "$corpus $op: wrong result of: $vcmd (check: $vcheck)"
  fi
  eval "$pprep"
  bench_rss_run "$pcmd" "$work/scratch/peer.log"
  prss=$rss_kib pstages=$rss_stages
  if [[ -n $pcheck ]] && ! eval "$pcheck" >/dev/null 2>&1; then
    bench_die "$corpus $op: wrong result of: $pcmd (check: $pcheck)"
  fi
  for ((i = 1; i <= reps; ++i)); do
    bench_note "$corpus: $op, run $i of $reps"
    bench_timed_run "$vcmd" "$vprep"
    vt+=("$run_us") vc+=("$cpu_us")
    bench_timed_run "$pcmd" "$pprep"
    pt+=("$run_us") pc+=("$cpu_us")
  done
  local vmed pmed vcpu pcpu
  vmed="$(bench_median "${vt[@]}")"
  pmed="$(bench_median "${pt[@]}")"
  vcpu="$(bench_median "${vc[@]}")"
  pcpu="$(bench_median "${pc[@]}")"
  bench_add_row "$corpus" "$op" s "$(bench_seconds "$vmed")" "$plabel" "$(bench_seconds "$pmed")" \
    "$(awk -v a="$vmed" -v b="$pmed" 'BEGIN { printf "%.2f", a / b }')" \
    "$(bench_mib "$vrss")" "$(bench_mib "$prss")" "$vstages" "$pstages" "$vcmd" "$pcmd" \
    "$(bench_seconds_list "${vt[@]}")" "$(bench_seconds_list "${pt[@]}")" \
    "$(bench_seconds "$vcpu")" "$(bench_seconds "$pcpu")" \
    "$(awk -v a="$vcpu" -v b="$pcpu" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" \
    "$([[ $op == create* ]] && bench_limit_ratio "$corpus" "$vmed")"
}

# bench_limit CORPUS LABEL CMD: what the machine allows for CORPUS, timed as
# a row is (PREP as for bench_pair); kept for the rows after it. Its row
# has no peer.
declare -A bench_limit_us=()
bench_limit() {
  local corpus="$1" label="$2" cmd="$3" prep="${PREP:-:}" i med cmed
  local -a t=() c=()
  [[ ${BENCH_LIMITS:-1} == 0 ]] && return 0
  bench_note "$corpus: limit: $label, warm-up"
  eval "$prep"
  bench_rss_run "$cmd" "$work/scratch/limit.log"
  for ((i = 1; i <= reps; ++i)); do
    bench_timed_run "$cmd" "$prep"
    t+=("$run_us") c+=("$cpu_us")
  done
  med="$(bench_median "${t[@]}")"
  cmed="$(bench_median "${c[@]}")"
  bench_limit_us[$corpus]=$med
  bench_add_row "$corpus" "limit" s "$(bench_seconds "$med")" "$label" "" "" \
    "$(bench_mib "$rss_kib")" "" "$rss_stages" "" "$cmd" "" "$(bench_seconds_list "${t[@]}")" "" \
    "$(bench_seconds "$cmed")" "" "" "1.00"
}

# vorn's time over the corpus's limit, when there is one.
bench_limit_ratio() {
  local limit="${bench_limit_us[$1]:-}"
  [[ -n $limit ]] || return 0
  awk -v a="$2" -v b="$limit" 'BEGIN { printf "%.2f", a / b }'
}

# The limit rows of a corpus: its files read once, in parallel; for the one
# large file, a plain copy of it.
bench_limits() {
  local c="$1" readers="${BENCH_READERS:-$(nproc)}"
  if [[ $c == big ]]; then
    PREP="rm -f scratch/copy" bench_limit "$c" "cp (plain copy)" "cp $c/one.txt scratch/copy"
    rm -f scratch/copy
  else
    # Four batches a reader: few enough that starting cat costs little
    # (a million files in batches of 64 took three times vorn's time),
    # enough that every reader has work.
    local files batch
    files="$(find "$c" -type f | wc -l)"
    batch=$((files / (4 * readers)))
    ((batch < 16)) && batch=16
    bench_limit "$c" "read all (xargs -P $readers cat)" \
      "find $c -type f -print0 | xargs -0 -n $batch -P $readers cat > /dev/null"
  fi
}

# bench_size_row CORPUS OPERATION VORN_ARCHIVE PEER_LABEL PEER_ARCHIVE
bench_size_row() {
  local v p
  v="$(stat -c %s "$3")" p="$(stat -c %s "$5")"
  bench_add_row "$1" "$2" bytes "$v" "$4" "$p" \
    "$(awk -v a="$v" -v b="$p" 'BEGIN { printf "%.3f", a / b }')" "" "" "" "" "$3" "$5" "" "" \
    "" "" "" ""
}

bench_seconds() { awk -v us="$1" 'BEGIN { printf "%.3f", us / 1e6 }'; }
bench_mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
bench_seconds_list() {
  local out="" us
  for us in "$@"; do out+="${out:+,}$(bench_seconds "$us")"; done
  echo "$out"
}

# Makes an archive the extraction and listing rows need, unless a creation
# row of this run already left it (untimed; aborts on failure).
bench_ensure() {
  local archive="$1" cmd="$2"
  [[ -n ${bench_made[$archive]:-} ]] && return 0
  bench_note "making $archive"
  if eval "$cmd" >/dev/null 2>"$work/scratch/make.log"; then :; else
    bench_show_errors "$work/scratch/make.log"
    bench_die "cannot make $archive: $cmd"
  fi
  bench_made[$archive]=1
}

# Deleting a million files takes minutes here (a file system mounted with
# discard); unlinking in several directories at once cuts that down. Untimed.
bench_remove_out() {
  if [[ -d out ]]; then
    find out -mindepth 2 -maxdepth 2 -print0 | xargs -0 -r -n 64 -P "$(nproc)" rm -rf
    rm -rf out
  fi
}

bench_fresh_out() {
  bench_remove_out
  mkdir out
}

# Whether the page cache can be dropped here (root, a writable /proc/sys).
bench_can_drop_caches() {
  sync && { echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null
}

bench_drop_caches() {
  sync
  echo 3 >/proc/sys/vm/drop_caches
}

# --- results --------------------------------------------------------------

bench_tsv_columns() {
  printf '%s\t' corpus operation unit vorn peer_command peer ratio vorn_rss_mib peer_rss_mib \
    vorn_rss_kib_by_process peer_rss_kib_by_process vorn_command_line peer_command_line \
    vorn_runs_s peer_runs_s vorn_cpu_s peer_cpu_s cpu_ratio
  printf 'vorn_to_limit'
}

bench_add_row() {
  local IFS=$'\t'
  echo "$*" >>"$results"
}

bench_corpus_line() {
  local files dirs bytes
  files=$(find "$1" -type f | wc -l)
  dirs=$(find "$1" -mindepth 1 -type d | wc -l)
  bytes=$(du -sb --apparent-size "$1" | cut -f1)
  printf '%s: %d files, %d directories, %d bytes (%.1f MiB)' "$1" "$files" "$dirs" "$bytes" \
    "$(awk -v b="$bytes" 'BEGIN { print b / 1048576 }')"
}

# What the figures were measured on, one "key: value" per line.
bench_header() {
  local cpu cores kernel fs mem zlib commit build banner corpus
  cpu="$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
  cores="$(nproc) online ($(lscpu 2>/dev/null | awk -F': *' '
    /^Core\(s\) per socket/ { c = $2 } /^Socket\(s\)/ { s = $2 } /^Thread\(s\) per core/ { t = $2 }
    END { printf "%d cores x %d threads", c * s, t }'))"
  kernel="$(uname -srm)"
  fs="$(df -PT "$work" | awk 'NR == 2 { print $2 " on " $1 " (" $7 ")" }')"
  mem="$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
  zlib="$(ldd "$vorn" 2>/dev/null | awk '/libzstd/ { print $3 }')"
  [[ -n $zlib ]] && zlib="$(basename "$(realpath "$zlib")")" || zlib="static or none"
  commit="$(git -C "$repo" describe --always --dirty 2>/dev/null || echo unknown)"
  build="$(dirname "$vorn")/CMakeCache.txt"
  if [[ -f $build ]]; then
    build="$(awk -F= '/^CMAKE_BUILD_TYPE:/ { print $2 }' "$build") build, $(
      "$(awk -F= '/^CMAKE_CXX_COMPILER:/ { print $2 }' "$build")" --version | head -n 1)"
  else
    build="build settings unknown"
  fi
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "cpu: $cpu, $cores; memory $mem"
  echo "kernel: $kernel"
  echo "work dir: $work, $fs"
  banner="$(head -n 1 < <("$vorn" 2>/dev/null || true))"
  echo "vorn: $vorn (${banner%%]*}]; repository at $commit; $build; $zlib)"
  echo "vorn-list: ${vorn_list:-none (listing rows left out)}"
  echo "VORN_THREADS: ${VORN_THREADS-unset}"
  echo "tar: $(tar --version | head -n 1)"
  echo "zstd: $(zstd -V)"
  echo "method: wall time, median of $reps runs after one warm-up; warm page cache;" \
    "output deleted and sync before each run (untimed); cold rows: page cache dropped" \
    "before each run; peak RSS from GNU time %M, per process, largest of a pipeline"
  for corpus in "${corpora[@]}"; do
    echo "corpus $(bench_corpus_line "$corpus")"
  done
}

# Prints the header and the table; copies both to BENCH_TSV when set.
bench_report() {
  local header
  header="$(bench_header)"
  echo
  echo "$header"
  echo
  awk -F'\t' '
    function cell(v, unit) {
      return unit == "s" ? sprintf("%.3f s", v) : sprintf("%.2f MiB", v / 1048576)
    }
    function mib(v) { return v == "" ? "" : v " MiB" }
    function secs(v) { return v == "" ? "" : v " s" }
    BEGIN { f = "%-8s %-15s %11s   %-28s %11s %6s %9s %9s %5s %10s %10s %6s\n" }
    NR == 1 { printf f, "corpus", "operation", "vorn", "peer command", "peer", "ratio", "vorn RSS",
              "peer RSS", "cpu", "vorn cpu", "peer cpu", "/limit"; next }
    { printf f, $1, $2, cell($4, $3), $5, $6 == "" ? "" : cell($6, $3), $7, mib($8), mib($9), $18,
             secs($16), secs($17), $19 }' "$results"
  echo
  echo "ratio = vorn / peer (below 1: vorn is faster or smaller); times are medians of" \
    "$reps runs; RSS is the peak resident set, for a pipeline its largest process;" \
    "cpu = vorn's processor time (user + system, median) / the peer's; /limit = vorn's" \
    "time / the corpus's limit row (what the machine allows at best)"
  if [[ -n ${BENCH_TSV:-} ]]; then
    { sed 's/^/# /' <<<"$header"; cat "$results"; } >"$BENCH_TSV"
    echo "TSV written to $BENCH_TSV"
  fi
}

# The full sequence, for the scripts: GROUP... are row functions taking a
# corpus name (bench_create_rows, bench_extract_rows).
bench_main() {
  local -a groups=()
  while [[ $# -gt 0 && $1 != -- ]]; do groups+=("$1"); shift; done
  shift
  bench_args "$@"
  bench_setup
  local corpus group
  for corpus in "${corpora[@]}"; do
    for group in "${groups[@]}"; do "$group" "$corpus"; done
  done
}
