#!/usr/bin/python3
"""Checks demo/face/facetoolkit: hand-made model files in a QMX_PATH folder of
their own (a file that refers to a sequential module list, data channels
holding results, shared items, selection lists in modes 2 to 4), the lines
the tool prints, its errors, and the YUV planes of an RGB frame recomputed
with numpy from the conversion formulas.

usage: facetoolkit_check.py FACETOOLKIT WORKDIR
"""
import os
import shutil
import subprocess
import sys

import numpy as np

NODES = [0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 45]


def module_part(name, approved_only=True):
    return ("%s \nepi_Module version =    2.01\nmodule id =             0\n"
            "process approved only = %s\n" % (name, "true" if approved_only else "false"))


def graph(offset):
    lines = ["egp_SpatialGraph 1.01", 'raw tag = "" spatial tag = ""',
             "principal mat = ets_Float3DMat ( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )",
             "nodes: "]
    for node in NODES:
        lines.append("  id = %4i bf = 2147483649 pos = ( %g, %g, 0 )" %
                     (node, node + offset, 2 * node + offset))
    lines.append("end_of_nodes")
    return "\n".join(lines) + "\n"


def carrier(confidence, offset, pose=None):
    text = "epi_CommonDCR status = 0X81000000\nebs_ObjectSet id = 45074\n"
    text += "ebs_ObjectRef to ebs_FloatObj %g\n" % confidence
    if pose is not None:
        text += "id = 45077\nebs_ObjectRef to ebs_FloatArr size = %d ( %s )\n" % (
            len(pose), ", ".join("%g" % p for p in pose))
    text += "id = 45599\nebs_ObjectRef to " + graph(offset) + "end_of_list\n"
    return text


def channel(carriers, size):
    # Suppress copy: the channel keeps the carriers' items themselves, with
    # the landmark graph, whose id lies in the block that a carrier's copy
    # leaves out.
    text = module_part("epi_DataChannel")
    text += "max buffer size = %d\nbuffer size =     %d\nsuppress copy =   true\n" % (
        size, len(carriers))
    return text + "".join(carriers)


def module_list(mode, members, shared=()):
    text = module_part("epi_ModuleList") + "epi_ModuleList version = 2.01\n"
    text += "module list mode = %s\n" % mode
    for member in members:
        text += "\n# member\n" + member + "\n"
    text += "\nend_of_list\nshared item manager = epi_SharedItemManager "
    text += "epi_SharedItemManager version = 1.00\nshared item list = ebs_ObjectList \n"
    for name, value in shared:
        text += ("ebs_ObjectRef to epi_SharedItem epi_SharedItem version = 1.00\n"
                 'name = "%s"\nmaintenance name = ""\n'
                 "shared ref = ebs_ObjectRef to ebs_FloatObj %g\n" % (name, value))
    text += "end_of_list\n\n#### END OF epi_ModuleList ####\n"
    return text


def run(tool, env, args):
    result = subprocess.run([tool] + args, env=env, capture_output=True, text=True,
                            timeout=120)
    return result.returncode, result.stdout.splitlines()


def expect(cond, message):
    if not cond:
        print("FAIL: " + message)
        sys.exit(1)


def main():
    tool, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    models = os.path.join(work, "models")
    os.makedirs(models)
    env = dict(os.environ, QMX_PATH="/nonexistent " + models)

    def write(name, text):
        with open(os.path.join(models, name), "w") as f:
            f.write(text)

    # The finder file refers to a sequential list: an empty list (which
    # passes the carrier on) and a data channel of size 2 holding two
    # results, of which a frame takes the older one; shared items beside.
    write("finder.txt", '"sequence.txt"\n')
    write("sequence.txt", module_list(
        "epi_SEQUENTIAL_PROCESSING",
        [module_list("SequentialProcessing", []),
         channel([carrier(0.8, 1, [1, 2, 3]), carrier(0.3, 5)], 2)],
        shared=[("range", 30), ("range", 31)]))
    # Selection lists: 0.4 first, then 0.7.
    for mode in (2, 3, 4):
        name = ["", "", "SelectHighestConfidence", "epi_SELECT_FIRST_APPROVAL",
                "SelectHighestConfidenceMemoryEfficient"][mode]
        write("select%d.txt" % mode, module_list(
            name, [channel([carrier(0.4, 100)], 1), channel([carrier(0.7, 200)], 1)]))
    write("number.txt", "ebs_IntObj 3\n")
    write("null.txt", "NULL\n")
    write("truncated.txt", module_list("epi_SEQUENTIAL_PROCESSING", [])
          .split("\nend_of_list")[0])
    write("newer.txt", module_part("epi_ModuleList").replace("2.01", "2.02"))

    grey = os.path.join(work, "grey.raw")
    with open(grey, "wb") as f:
        f.write(bytes(range(64)) * 12)  # 32 x 24
    code, lines = run(tool, env, ["--module", "finder.txt", "--grey", "32", "24", grey,
                                  "--command", "set range", "30", "100"])
    expect(code == 0, "sequential run: %r" % lines)
    expect("command set range: no module knows it" in lines, "command line: %r" % lines)
    expect("run finder.txt: approved = true" in lines, "run line: %r" % lines)
    expect("confidence = 0.8" in lines, "confidence: %r" % lines)
    for node in NODES:
        expect("node %d = %g %g 0" % (node, node + 1, 2 * node + 1) in lines,
               "node %d: %r" % (node, lines))
    expect("pose = 1 2 3" in lines, "pose: %r" % lines)

    # Modes 2 and 4 keep copies (of the best result, of the best member),
    # which leave the landmark graph out; mode 3 hands on the first result.
    for mode, offset, confidence in ((2, None, 0.7), (3, 100, 0.4), (4, None, 0.7)):
        code, lines = run(tool, env, ["--module", "select%d.txt" % mode, "--grey", "32", "24",
                                      grey])
        expect(code == 0, "mode %d: %r" % (mode, lines))
        expect("confidence = %g" % confidence in lines, "mode %d: %r" % (mode, lines))
        node45 = "node 45 = none" if offset is None else "node 45 = %g %g 0" % (
            45 + offset, 90 + offset)
        expect(node45 in lines, "mode %d nodes: %r" % (mode, lines))
        expect("pose = none" in lines, "mode %d pose: %r" % (mode, lines))

    errors = [
        ("missing.txt", "qsd_Error Error in function qsd_GeneralModule::read( fileA )"),
        ("number.txt", "qsd_Error qsd_GeneralModule::read( fileA ): invalid object "
                       "'ebs_IntObj' in file number.txt"),
        ("null.txt", "qsd_Error qsd_GeneralModule::read( fileA ): invalid object '' in file "
                     "null.txt"),
        ("truncated.txt", "'end_of_list' expected"),
        ("newer.txt", "Detected data block with higher version number '2.02'"),
    ]
    for name, text in errors:
        code, lines = run(tool, env, ["--module", name, "--grey", "32", "24", grey])
        expect(code == 1 and any(text in line for line in lines),
               "%s: %d %r" % (name, code, lines))

    # The planes of a random RGB frame against the formulas.
    rng = np.random.default_rng(7)
    width, height = 37, 23
    rgb = rng.integers(0, 256, size=(height, width, 3), dtype=np.uint8)
    rgb[0, :3] = [[0, 0, 0], [255, 255, 255], [255, 0, 0]]
    frame = os.path.join(work, "frame.rgb")
    planes = os.path.join(work, "planes.raw")
    rgb.tofile(frame)
    code, lines = run(tool, env, ["--module", "select2.txt", "--rgb", str(width), str(height),
                                  frame, "--planes", planes])
    expect(code == 0, "rgb run: %r" % lines)
    data = np.fromfile(planes, dtype=np.uint8)
    expect(data.size == width * height * 3, "planes size %d" % data.size)
    r, g, b = (rgb[..., i].astype(np.int64).ravel() for i in range(3))
    y = np.clip((19596 * r + 38469 * g + 7471 * b + 32768) >> 16, 0, 255)
    u = np.clip(((-9568 * r - 18874 * g + 28443 * b + 32768) >> 16) + 128, 0, 255)
    v = np.clip(((40436 * r - 33883 * g - 6554 * b + 32768) >> 16) + 128, 0, 255)
    expect(np.array_equal(data[:width * height], y), "Y plane")
    expect(np.array_equal(data[width * height::2], u), "U plane")
    expect(np.array_equal(data[width * height + 1::2], v), "V plane")
    expect(list(zip(y[:3], u[:3], v[:3])) == [(0, 128, 128), (255, 128, 128), (76, 91, 255)],
           "corner pixels")
    code, lines = run(tool, env, ["--module", "select2.txt", "--rgb", "4", "4", frame])
    expect(code == 1, "short raw file refused")
    print("facetoolkit: all checks passed")


if __name__ == "__main__":
    main()
