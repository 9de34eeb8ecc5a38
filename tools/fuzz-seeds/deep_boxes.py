#!/usr/bin/env python3
"""Writes the deep-nesting seeds of the fuzz targets that read MP4 boxes.

A crafted file nests one box type inside itself thousands of levels deep (20,000 levels of
"mdia" inside one "trak" is 160 KB); a walker that follows children by recursion without a cap
exhausts its thread's stack on it. Run from the source tree: python3 tools/fuzz-seeds/deep_boxes.py
"""
import os
import struct

DEPTH = 20_000


def box(kind: bytes, payload: bytes) -> bytes:
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def nested(kind: bytes, depth: int, innermost: bytes = b"") -> bytes:
    # Built from the sizes alone: headers first, then the innermost payload.
    headers = bytearray()
    for level in range(depth):
        headers += struct.pack(">I", 8 * (depth - level) + len(innermost)) + kind
    return bytes(headers) + innermost


def main() -> None:
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fuzz", "seeds")
    trak = box(b"trak", nested(b"mdia", DEPTH))
    moov_payload = box(b"mvhd", bytes(100)) + trak
    ftyp = box(b"ftyp", b"isom" + struct.pack(">I", 512) + b"isomiso2avc1mp41")
    whole = ftyp + box(b"moov", moov_payload) + box(b"mdat", bytes(64))
    seeds = {
        # The moov payload itself, the video probe's input.
        "video_probe": moov_payload,
        "moov_scan": whole,
        "gopro_max_moov": box(b"moov", moov_payload),
        # First byte 255: all of the rest is the moov side of the split.
        "insta360_container": b"\xff" + box(b"moov", moov_payload),
        "insta360_trailer": whole,
        "spherical_metadata": whole,
        "lens_reader": whole,
        "video_source_reader": whole,
    }
    for target, data in seeds.items():
        folder = os.path.join(root, target)
        extension = ".mp4" if target in ("lens_reader", "video_source_reader") else ""
        with open(os.path.join(folder, f"{target}-deep-nesting{extension}"), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
