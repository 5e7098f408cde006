#!/usr/bin/env python3
"""Checks `vpktool caps`: every one of the 94 dispatch slots holds a variant
of a flag in use; "VPK_SIMD_CAPS_MASK" 0x5 leaves MMX and SSE2 variants only,
"VPK_SIMD_CAPS" 0 every slot plain, and "VPK_SIMD_CAPS" with every bit set
no more than the processor has.

    vpktool_caps_check.py path/to/vpktool
"""
import os
import re
import subprocess
import sys

SLOTS = 94
FLAGS = {"mmx": 0x1, "sse2": 0x4, "sse3": 0x8, "ssse3": 0x10, "sse41": 0x20, "avx2": 0x40}


def caps(tool, **env):
    """The detected flags, the flags in use and the slot table of one run."""
    run_env = {k: v for k, v in os.environ.items() if not k.startswith("VPK_SIMD_CAPS")}
    run_env.update(env)
    out = subprocess.run([tool, "caps"], env=run_env, check=True, capture_output=True,
                         text=True).stdout
    detected = int(re.search(r"^detected flags: (0x[0-9a-f]+)", out, re.M).group(1), 16)
    in_use = int(re.search(r"^flags in use: (0x[0-9a-f]+)", out, re.M).group(1), 16)
    count = int(re.search(r"^slots: (\d+)", out, re.M).group(1))
    slots = re.findall(r"^  (vp8_\w+) +(\w+)$", out, re.M)
    if count != SLOTS or len(slots) != SLOTS or len({name for name, _ in slots}) != SLOTS:
        sys.exit("expected %d distinct slots, got %d listed of %d:\n%s" % (SLOTS, len(slots),
                                                                           count, out))
    return detected, in_use, slots


def check(tool):
    detected, in_use, slots = caps(tool)
    if in_use != detected:
        sys.exit("flags in use 0x%x, detected 0x%x" % (in_use, detected))
    names = [name for name, _ in slots]
    for name, variant in slots:
        if variant != "plain" and (FLAGS.get(variant, 0) & in_use) == 0:
            sys.exit("%s holds %s with flags 0x%x" % (name, variant, in_use))
    if detected & FLAGS["sse2"] and all(v == "plain" for _, v in slots):
        sys.exit("no variant installed with flags 0x%x" % detected)

    runs = [
        ({"VPK_SIMD_CAPS_MASK": "0x5"}, detected & 0x5, {"plain", "mmx", "sse2"}),
        ({"VPK_SIMD_CAPS": "0"}, 0, {"plain"}),
        ({"VPK_SIMD_CAPS": "0", "VPK_SIMD_CAPS_MASK": "0x5"}, 0, {"plain"}),
        ({"VPK_SIMD_CAPS": "0xffffffff"}, detected, None),
    ]
    for env, want_flags, allowed in runs:
        _, flags, table = caps(tool, **env)
        if flags != want_flags:
            sys.exit("%s: flags in use 0x%x, expected 0x%x" % (env, flags, want_flags))
        if [name for name, _ in table] != names:
            sys.exit("%s: another slot list" % env)
        for name, variant in table:
            if allowed is not None and variant not in allowed:
                sys.exit("%s: %s holds %s" % (env, name, variant))
            if variant != "plain" and (FLAGS.get(variant, 0) & flags) == 0:
                sys.exit("%s: %s holds %s with flags 0x%x" % (env, name, variant, flags))
    print("vpktool caps: %d slots, flags 0x%x" % (SLOTS, detected))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    check(sys.argv[1])
