#!/usr/bin/env bash
# Extraction and listing, vorn against GNU tar and the zstd command, on
# every corpus:
#   vorn x ARC out      (stored, vorn a0)   against   tar xf T.tar -C out
#   vorn x ARC out      (zstd, vorn a3)     against   zstd -d -c T.tar.zst | tar xf - -C out
#   vorn x - out < ARC  (zstd, vorn a3)     against   the same, on the corpora
#                                                     in BENCH_STDIN (default:
#                                                     include small)
#   vorn-list ARC       (stored and zstd)   against   tar tf T.tar, zstd -d -c T.tar.zst | tar tf -
#   vorn-list ARC DIR   (stored and zstd, the archive compared with its
#                       tree; from a file, read twice, and from a pipe,
#                       by digest)          against   tar -df T.tar -C ., and
#                                                     zstd -d -c T.tar.zst | tar -df - -C .,
#                                                     on the corpora in BENCH_COMPARE
#                                                     (default: include)
#   vorn x ARC out PATH (stored and zstd; the include corpus only: one small
#                       file, stdio.h)      against   tar xf T.tar -C out PATH (for zstd
#                                                     zstd -d -c T.tar.zst | tar xf - PATH),
#                                                     and against vorn's own full extraction
# Every extraction goes into a fresh empty directory; the warm-up one is
# compared with the corpus (diff -r), or the times would mean nothing. The
# listing rows need vorn-list beside vorn (or VORN_LIST).
#
# Usage: bench/bench_extract.sh [--million] [VORN_BINARY]   (default: build/vorn)
# Environment and method: see bench/common.sh. bench/run.sh runs this and
# the creation rows in one run, with one table.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bench_extract_rows() {
  local c="$1"
  local v0="arc/$c.a0.vorn" v3="arc/$c.a3.vorn" t0="arc/$c.tar" t3="arc/$c.t3.tar.zst"
  bench_ensure "$v0" "$vorn_q a0 $v0 $c/"
  bench_ensure "$v3" "$vorn_q a3 $v3 $c/"
  bench_ensure "$t0" "tar cf $t0 $c"
  bench_ensure "$t3" "zstd -3 -T1 -q -c $t0 > $t3"
  local same="diff -r $c out" same_tar="diff -r $c out/$c"
  VPREP=bench_fresh_out PPREP=bench_fresh_out VCHECK="$same" PCHECK="$same_tar" \
    bench_pair "$c" "x stored" "$vorn_q x $v0 out" "tar xf" "tar xf $t0 -C out"
  VPREP=bench_fresh_out PPREP=bench_fresh_out VCHECK="$same" PCHECK="$same_tar" \
    bench_pair "$c" "x a3" "$vorn_q x $v3 out" "zstd -d -c | tar xf -" \
    "zstd -d -c $t3 | tar xf - -C out"
  if [[ " ${BENCH_STDIN-include small} " == *" $c "* ]]; then
    VPREP=bench_fresh_out PPREP=bench_fresh_out VCHECK="$same" PCHECK="$same_tar" \
      bench_pair "$c" "x a3 stdin" "$vorn_q x - out < $v3" "zstd -d -c | tar xf -" \
      "zstd -d -c $t3 | tar xf - -C out"
  fi
  [[ $c == include ]] && bench_part_rows "$c" "$v0" "$v3" "$t0" "$t3"
  bench_remove_out
  [[ -n $vorn_list ]] || return 0
  local list_q
  printf -v list_q '%q' "$vorn_list"
  bench_pair "$c" "list stored" "$list_q $v0" "tar tf" "tar tf $t0"
  bench_pair "$c" "list a3" "$list_q $v3" "zstd -d -c | tar tf -" "zstd -d -c $t3 | tar tf -"
  [[ " ${BENCH_COMPARE-include} " == *" $c "* ]] || return 0
  # Both compare the whole tree, contents included, and exit 0 on a match.
  bench_pair "$c" "compare stored" "$list_q $v0 $c" "tar -df" "tar -df $t0 -C ."
  bench_pair "$c" "compare a3" "$list_q $v3 $c" "zstd -d -c | tar -df -" \
    "zstd -d -c $t3 | tar -df - -C ."
  bench_pair "$c" "compare a3 pipe" "cat $v3 | $list_q - $c" "zstd -d -c | tar -df -" \
    "zstd -d -c $t3 | tar -df - -C ."
}

# One small file out of the archive: what a partial extraction costs from a
# file (the data section looked through, the data read up to that file's
# end, the listing read twice), against tar, which reads the whole archive,
# and against the full extraction.
bench_part_rows() {
  local c="$1" v0="$2" v3="$3" t0="$4" t3="$5" member=stdio.h
  local same="cmp $c/$member out/$member" same_tar="cmp $c/$member out/$c/$member"
  VPREP=bench_fresh_out PPREP=bench_fresh_out VCHECK="$same" PCHECK="$same_tar" \
    bench_pair "$c" "x1 stored" "$vorn_q x $v0 out $member" "tar xf PATH" \
    "tar xf $t0 -C out $c/$member"
  VPREP=bench_fresh_out PPREP=bench_fresh_out VCHECK="$same" PCHECK="$same_tar" \
    bench_pair "$c" "x1 a3" "$vorn_q x $v3 out $member" "zstd -d -c | tar xf - PATH" \
    "zstd -d -c $t3 | tar xf - -C out $c/$member"
  VPREP=bench_fresh_out PPREP=bench_fresh_out VCHECK="$same" PCHECK="diff -r $c out" \
    bench_pair "$c" "x1 stored" "$vorn_q x $v0 out $member" "vorn x (all)" "$vorn_q x $v0 out"
  VPREP=bench_fresh_out PPREP=bench_fresh_out VCHECK="$same" PCHECK="diff -r $c out" \
    bench_pair "$c" "x1 a3" "$vorn_q x $v3 out $member" "vorn x (all)" "$vorn_q x $v3 out"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  bench_main bench_extract_rows -- "$@"
  bench_report
fi
