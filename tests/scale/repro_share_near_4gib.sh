#!/usr/bin/env bash
# Reproduction: with a pool share within 64 KiB of 2^32 (only the test
# program vorn-with-pool sets one; the program's own is 1 MiB), a stream of
# more than 4 GiB that waits in the scratch file loses its first 4 GiB
# without a word: the splitter moves it to a file of its own once it has
# reached the share, but the length it copies over from the scratch file is
# cut to 32 bits (the copy from the scratch file and the stream's end, today
# in extract/staging/stream_store.cpp), and the run ends with exit code 0.
#
# Here: a 5 GiB sparse file, compressed (a small archive), extracted with
# `vorn-with-pool 0 4294967295` and with `vorn-with-pool 0 4294901760`;
# the sizes and cmp of each. Needs about 15 GB of disk.
#
# Usage: tests/scale/repro_share_near_4gib.sh [BUILD_DIR]
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../../build}"
work="$(mktemp -d "${SCALE_DIR:-${TMPDIR:-/tmp}}/vorn-share.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
truncate -s 5G "$work/src/zeros"
"$build/vorn" a3 "$work/arc" "$work/src/" 2>/dev/null || exit 2
status=0
for share in 4294901760 4294967295; do
  rm -rf "$work/out"
  "$build/tests/vorn-with-pool" 0 "$share" x "$work/arc" "$work/out" 2>"$work/err"
  code=$?
  size=$(stat -c %s "$work/out/zeros" 2>/dev/null || echo missing)
  if cmp -s "$work/src/zeros" "$work/out/zeros"; then same=identical; else same=DIFFERS; status=1; fi
  echo "share $share: exit $code, $(grep -c '^vorn: ' "$work/err") messages, size $size of 5368709120, $same"
done
exit $status
