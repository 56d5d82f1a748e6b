"""Writes a small seed corpus into the directory given as the last
argument: for extract_fuzzer, well-formed stored and zstd archives with
escapes, nesting, and names of temporary files, and small forms of the
hostile archives of tests/e2e_scale_test.py; with --roundtrip, inputs of
roundtrip_fuzzer's tree language instead."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_extract_test import (SAMPLE, TRICKY, KeptDataAndWhatThisRunMade, archive,  # noqa: E402
                              tree_archive)
from e2e_format import DATA_PATTERN, code, record  # noqa: E402
from e2e_scale_test import chain, window_frame, zero_bomb  # noqa: E402
from e2e_util import SIGNATURE  # noqa: E402


def z_archive(frame, listing=b""):
    return SIGNATURE + b"Z" + code(frame, DATA_PATTERN) + listing


def hostile_seeds():
    """Small forms of the hostile archives: each stays under the 8 KiB the
    fuzzer is run with."""
    files, listing = chain(1500)
    forward = (record(0, "D", "d") + record(1, "F", "in-d") + record(9, "F", "forward") +
               b"\xff" * 40 + b"\x01F" + b"overlong\0" + record(0, "D", "later"))
    names = b"".join(record(0, "F", bytes([c])) for c in range(1, 256) if c not in b"./")
    rle = bytes.fromhex("28b52ffd0068") + ((1 << 1) | (4000 << 3)).to_bytes(3, "little") + b"\x99"
    last = (1 | (3 << 3)).to_bytes(3, "little") + b"\x19\xd3\xff"
    return {
        "chain_1500": archive(files, listing),
        "parents_forward_and_overlong": archive([b"1", b"2", b"3"], forward),
        "one_byte_names": archive([b"%d" % i for i in range(40)], names + names[:400]),
        "refused_dir_many_records": archive([], b"\x00D..\x00" + b"\x01Fa\x00" * 1500),
        "bomb_4mib": z_archive(zero_bomb(4 << 20), record(0, "F", "zeros")),
        "window_2_31": z_archive(window_frame(0xA8), record(0, "F", "f")),
        "single_segment_2_40": z_archive(window_frame(0, single=True, size=1 << 40),
                                         record(0, "F", "f")),
        # 4,000 bytes 99 from one RLE block, then 19 D3 FF: one stream of
        # 3,999 bytes 99 that the file decoder matches byte after byte.
        "rle_stream": z_archive(rle + last, record(0, "F", "nines")),
        # Kept data whose temporary name a later entry takes: a file, and a
        # directory with a file in it.
        "kept_then_file_of_its_name": KeptDataAndWhatThisRunMade.F1,
        "kept_then_directory_of_its_name": KeptDataAndWhatThisRunMade.F1B,
        "names_windows_does_not_allow": archive([b"1", b"2", b"3"],
                                                record(0, "F", "q?") + record(0, "F", "a\tb") +
                                                record(0, "F", "LONG~LMQ.TXT")),
    }


def roundtrip_seeds():
    """Inputs of roundtrip_fuzzer: op byte (mod 8), then its fields (see
    buildTree there): 0 directory, 1 file, 2 up, 3 link, 4 named pipe,
    5 chain, 6 long-named directory, 7 file named like a temporary file.
    A name is a length byte (mod 16, plus 1) and its bytes; contents are a
    length byte (times 4), a style byte and, for an even style, the bytes."""
    def name(text):
        return bytes([len(text) - 1]) + text

    def file(text, data=b"", style=0):
        return b"\x01" + name(text) + bytes([len(data) // 4, style]) + data

    long_dirs = b"".join(b"\x06" + name(b"L%02d" % i) + b"\x37" for i in range(16))
    return {
        "plain": b"\x00" + name(b"d") + file(b"f", b"abcd") + b"\x02" + file(b"g", b"", 1),
        "chain_255": b"\x05\xfe\x00\x00" + file(b"f", b"deep"),
        "chain_257": b"\x05\xff\x00\x00\x05\x00\x00\x00" + file(b"f", b"deep"),
        "long_names": long_dirs + file(b"f", b"long"),
        "links": (b"\x00" + name(b"a") + file(b"f", b"in a") + b"\x02" +
                  b"\x03" + name(b"l") + b"\x00\x01\x01" + name(b"a") +
                  b"\x03" + name(b"loop") + b"\x00\x00" +
                  b"\x03" + name(b"dangling") + b"\x00\x01\x01" + name(b"nowhere")),
        "odd_bytes": (file(b"\n\x1b[1m\xff", b"x" * 8) + file(b"\x7f\x80\x81", b"", 1) +
                      b"\x04" + name(b"pipe") + file(b"a\\b:c*?", b"qq")),
        "temp_names": (b"\x07" + name(b"q") + b"\x03\x02\x01" + b"\x07" + name(b"q") +
                       b"\x00\x01\x00" + b"\x00" + name(b"temp.00000001") + file(b"in", b"1")),
    }


def main(out, roundtrip=False):
    os.makedirs(out, exist_ok=True)
    if roundtrip:
        for name, data in roundtrip_seeds().items():
            with open(os.path.join(out, name), "wb") as f:
                f.write(data)
        return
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
    seeds.update(hostile_seeds())
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[-1], "--roundtrip" in sys.argv[1:-1])
