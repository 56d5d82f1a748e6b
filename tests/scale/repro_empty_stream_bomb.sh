#!/usr/bin/env bash
# Reproduction: the memory of an extraction grows with the number of data
# streams, about 24 bytes each, and a compressed archive can hold millions
# of empty streams (4 bytes each before compression) in a few kilobytes.
# Each stream that no record claims is then kept in a temporary file of
# its own, so the same archive also asks for one file per stream.
#
# Here: archives of 1 and 10 million empty streams and no listing (351 and
# 3,375 bytes with zstd -19), extracted into a tmpfs without free inodes so
# that the run reports instead of making the files; peak RSS and time of
# each. Then the larger one again under `ulimit -v 150000`, where the
# ledger runs out of memory and says so.
#
# Usage (root, for the tmpfs): tests/scale/repro_empty_stream_bomb.sh [VORN_BINARY]
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
vorn="${1:-$here/../../build/vorn}"
work="$(mktemp -d)"
mkdir "$work/full"
mount -t tmpfs -o size=1m,nr_inodes=16 tmpfs "$work/full" || { echo "cannot mount a tmpfs"; exit 2; }
trap 'umount -l "$work/full"; rm -rf "$work"' EXIT
cd "$work"
python3 - "$here/.." <<'EOF'
import subprocess, sys
sys.path.insert(0, sys.argv[1])
from e2e_format import DATA_PATTERN, code
from e2e_util import SIGNATURE
for n in (10 ** 6, 10 ** 7):
    frame = subprocess.run(["zstd", "-q", "-c", "--no-check", "-19"], input=b"\x99\x19\xd3\xff" * n,
                           stdout=subprocess.PIPE, check=True).stdout
    open("streams-%d.vorn" % n, "wb").write(SIGNATURE + b"Z" + code(frame, DATA_PATTERN))
EOF
for n in 1000000 10000000; do
  rm -rf full/base
  /usr/bin/time -f "$n empty streams, archive of $(stat -c %s streams-$n.vorn) bytes: wall %e s, peak RSS %M KiB, exit %x" \
    "$vorn" x "streams-$n.vorn" full/base 2>&1 >/dev/null | grep -v "cannot keep the data of stream" | tail -1
done
rm -rf full/base
echo "under ulimit -v 150000:"
(ulimit -v 150000; "$vorn" x streams-10000000.vorn full/base 2>&1 | grep -v "cannot keep the data of stream" | head -3)
