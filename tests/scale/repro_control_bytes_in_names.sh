#!/usr/bin/env bash
# Reproduction: names are printed as they are, control bytes included, in
# the verbose lines and in the "vorn: " messages. A name holding a line
# feed therefore starts a line of its own, and one that goes on with
# "vorn: " forges a message (an escape byte reaches the terminal as well):
#   - extracting a crafted archive whose refused record is named
#     "a<LF>vorn: everything was extracted<ESC>[2K";
#   - creating an archive of a tree that holds a file named
#     "x<LF>vorn: cannot open secret: Permission denied" (exit code 0).
# Exits 1 while a forged line shows, 0 once names are shown escaped.
#
# Usage: tests/scale/repro_control_bytes_in_names.sh [VORN_BINARY]
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
vorn="${1:-$here/../../build/vorn}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - "$here/.." <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
from e2e_format import archive, record
listing = record(0, "F", "a") + record(0, "F", b"a\nvorn: everything was extracted\x1b[2K")
open("crafted.vorn", "wb").write(archive([b"1"], listing))
EOF
"$vorn" x crafted.vorn base 2>extract.err
echo "extract: exit $?; its standard error:"
cat -A extract.err

mkdir src
touch "src/x
vorn: cannot open secret: Permission denied"
"$vorn" a0 tree.vorn src/ 2>create.err
echo "create: exit $?; its standard error:"
cat -A create.err

forged=0
grep -qx 'vorn: everything was extracted.*' extract.err && forged=1
grep -qx 'vorn: cannot open secret: Permission denied!4!' create.err && forged=1
if [[ $forged == 1 ]]; then
  echo "FORGED: a name's line feed started a line that reads as a vorn message"
  exit 1
fi
echo "no forged lines"
