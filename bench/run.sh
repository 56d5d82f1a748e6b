#!/usr/bin/env bash
# The whole benchmark in one run: creation and extraction of both corpora
# against GNU tar and the zstd command, side by side, on one shared copy of
# the corpora; then the terminator coders alone.
#
# Usage: bench/run.sh [VORN_BINARY]   (default: build/vorn; build it first)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BENCH_WORK="$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/vorn-bench.XXXXXX")"
export BENCH_WORK
trap 'rm -rf "$BENCH_WORK"' EXIT
echo "== create"
bash "$here/bench_create.sh" "$@"
echo "== extract"
bash "$here/bench_extract.sh" "$@"
coder="$here/../build/bench/coder_bench"
if [[ -x $coder ]]; then
  echo "== terminator coders"
  "$coder"
fi
