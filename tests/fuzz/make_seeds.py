"""Writes a small seed corpus for extract_fuzzer into the directory given
as the only argument: well-formed stored and zstd archives with escapes,
nesting, and names of temporary files."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_extract_test import SAMPLE, TRICKY, archive, tree_archive  # noqa: E402


def main(out):
    os.makedirs(out, exist_ok=True)
    tricky = [("f", "t%d" % i, t) for i, t in enumerate(TRICKY)]
    temps = [("f", "temp.00000001", b"one"), ("f", "x", b"two"),
             ("d", "temp.00000002", [("f", "q", b"3")]), ("f", "y", b"four")]
    deep = [("f", "in", b"deep")]
    for _ in range(258):
        deep = [("d", "d", deep)]
    seeds = {
        "stored_sample": tree_archive(SAMPLE),
        "zstd_sample": tree_archive(SAMPLE, "Z", 1),
        "tricky": tree_archive(tricky),
        "tricky_z": tree_archive(tricky[:6], "Z", 1),
        "empty_c": archive([], b""),
        "empty_z": archive([], b"", "Z"),
        "temps": tree_archive(temps),
        "deep": tree_archive(deep + [("f", "after", b"a")]),
        "long_name": tree_archive([("f", "n" * 4100, b"x"), ("f", "after", b"z")]),
        "long_dir": tree_archive([("d", "m" * 4096, [("f", "in", b"y")]), ("f", "after", b"z")]),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
