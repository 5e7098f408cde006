#!/usr/bin/python3
"""The landmark and pyramid scan commands of tarseltool on synthetic faces.

  tarseltool_pyramidsat.py TARSELTOOL FACEMODEL SYNTHFACES WORKDIR LOCALSAT

- localsat: the trained landmark model LOCALSAT refines the true landmarks
  of 20 synthetic faces, each moved by up to 4 pixels, to a mean error
  below 1.5 pixels; the confidence is (d - (1 - m)) / N of the printed node
  activities;
- eigenshape: mean and two eigen rows from numpy's SVD of 200 jittered
  layouts; a layout in their span, turned and moved, comes back unchanged
  to 1e-3, and the projection of a layout in the reference frame is
  avg + E^T E (v - avg);
- pyramid: a detector trained on rolled synthetic crops finds every face
  rolled -60 ... 60 degrees (the trained rolls 0, 30, 60, their turned
  copies and rolls in between; some mirrored), their centres within 2
  pixels and one scale step, their roll within half a roll step (15
  degrees) before refinement and within 8 degrees after it; the mirrored
  channel finds the mirrored faces, its roll within half a roll step; the
  rotated set of the pose channel follows the angle rule for six roll
  ranges, and every refined roll of both channels is recomputed from the
  roll estimator's activities at its window.
"""

import concurrent.futures
import math
import os
import shutil
import subprocess
import sys

import numpy

TOOL, FACEMODEL, SYNTH, WORK, LOCALSAT = sys.argv[1:6]
# Landmarks of the 24 x 24 face box: eyes, mouth centre, mouth corners.
IDS = [0, 1, 45, 240, 241]
LAYOUT = numpy.array([[7.5, 9.5], [16.5, 9.5], [12.0, 18.5], [7.5, 18.5], [16.5, 18.5]])
failures = []
CENTRE_PX = 2.0
BETWEEN_DEG = 8.0


_outputs = {}


def run(*args):
    """The output of a command; the outputs of `tarseltool pyramid` (whose
    inputs stay as they are) are kept, so that each of them runs once."""
    if len(args) < 2 or args[1] != "pyramid":
        return subprocess.run(list(args), check=True, capture_output=True, text=True).stdout
    if args not in _outputs:
        _outputs[args] = subprocess.run(list(args), check=True, capture_output=True, text=True).stdout
    return _outputs[args]


def run_all(commands):
    """Runs the commands side by side (their outputs kept for run)."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        list(pool.map(lambda c: run(*c), commands))


def check(ok, text):
    print(("ok   " if ok else "FAIL ") + text)
    if not ok:
        failures.append(text)


def face_points(x0, y0, size, roll):
    """The landmarks of a drawn face in image pixels."""
    s = size / 24.0
    a = math.radians(roll)
    d = LAYOUT - 12.0
    u = math.cos(a) * d[:, 0] - math.sin(a) * d[:, 1]
    v = math.sin(a) * d[:, 0] + math.cos(a) * d[:, 1]
    return numpy.stack([x0 + (12 + u) * s, y0 + (12 + v) * s], axis=1)


def write_graph(path, points):
    with open(path, "w") as out:
        for node, (x, y) in zip(IDS, points):
            out.write("%d %.6f %.6f\n" % (node, x, y))


def read_graph(text):
    nodes = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0].lstrip("-").isdigit():
            nodes[int(parts[0])] = (float(parts[1]), float(parts[2]))
    return nodes


def scenes(name, *extra):
    path = os.path.join(WORK, name)
    run("/usr/bin/python3", SYNTH, "scenes", path, *extra)
    faces = []
    with open(os.path.join(path, "scenes.txt")) as lines:
        for line in lines:
            parts = line.split()
            roll = float(parts[4]) if len(parts) > 4 else 0.0
            mirror = len(parts) > 5 and parts[5] == "1"
            faces.append((os.path.join(path, parts[0]), int(parts[1]), int(parts[2]), int(parts[3]), roll, mirror))
    return faces


def check_localsat():
    model = LOCALSAT
    rng = numpy.random.default_rng(7)
    errors, moved, confidences = [], [], []
    for scene, x0, y0, size, roll, _ in scenes("landmarks", "--count", "10", "--faces", "2", "--size", "48",
                                               "--seed", "21"):
        truth = face_points(x0, y0, size, roll)
        start = truth + rng.uniform(-4, 4, truth.shape)
        graph = os.path.join(WORK, "start.txt")
        write_graph(graph, start)
        out = run(TOOL, "satlandmark", model, scene, graph)
        nodes = read_graph(out)
        acts = [float(l.split()[2]) for l in out.splitlines() if l.startswith("activity ")]
        conf = float(out.split("confidence ")[1])
        found = numpy.array([nodes[i] for i in IDS])
        errors.append(numpy.linalg.norm(found - truth, axis=1).mean())
        moved.append(numpy.linalg.norm(start - truth, axis=1).mean())
        good = [a for a in acts if a >= 0]
        m = sum(good) / len(good) if good else 1.0
        confidences.append(abs(conf - (len(good) - (1 - m)) / len(acts)))
    print("localsat: %d faces, mean error %.3f px (start %.3f px)" % (len(errors), numpy.mean(errors),
                                                                     numpy.mean(moved)))
    check(len(errors) == 20, "20 faces refined")
    check(numpy.mean(errors) < 1.5, "localsat mean error below 1.5 px")
    check(max(confidences) < 1e-6, "confidence is (d - (1 - m)) / N of the activities")


def check_eigenshape():
    rng = numpy.random.default_rng(3)
    flat = LAYOUT.reshape(-1)
    # Deformations orthogonal to moving, turning and scaling the layout, so
    # that aligning a layout of the span onto the mean changes nothing.
    centred = LAYOUT - LAYOUT.mean(axis=0)
    similar = [numpy.tile([1.0, 0.0], 5), numpy.tile([0.0, 1.0], 5),
               numpy.stack([-centred[:, 1], centred[:, 0]], axis=1).reshape(-1), centred.reshape(-1)]
    raw = [[-1, 0, 1, 0, 0, 1, -0.5, 0.2, 0.5, 0.2], [0, -0.5, 0, -0.5, 0, 1, -0.3, 0.5, 0.3, 0.5],
           [0.3, 1, -0.3, 1, 0, -0.5, 0.4, 0, -0.4, -0.2]]
    basis = []
    for v in similar + raw:
        v = numpy.array(v, float)
        for b in basis:
            v = v - (v @ b) * b
        basis.append(v / numpy.linalg.norm(v))
    modes = basis[4:]
    # 200 jittered layouts: the first two modes, coefficients of mean 0.
    coeffs = rng.normal(0, [1.0, 0.6], (200, 2))
    coeffs -= coeffs.mean(axis=0)
    samples = flat + coeffs @ numpy.array(modes[:2])
    avg = samples.mean(axis=0)
    _, _, vt = numpy.linalg.svd(samples - avg, full_matrices=False)
    rows = vt[:2]
    layouts = os.path.join(WORK, "layouts.txt")
    with open(layouts, "w") as out:
        out.write("avg " + " ".join("%.9g" % v for v in avg) + "\n")
        for row in rows:
            out.write("row " + " ".join("%.9g" % v for v in row) + "\n")
    model = os.path.join(WORK, "eigenshape.txt")
    run(FACEMODEL, "build", "eigenshape", model, layouts)
    # A layout in the span, turned by 20 degrees and moved. The alignment's
    # scale (the ratio of the spreads) departs from 1 with the square of
    # the deformation: small coefficients.
    inside = (avg + 0.15 * rows[0] - 0.1 * rows[1]).reshape(5, 2)
    a = math.radians(20)
    turn = numpy.array([[math.cos(a), -math.sin(a)], [math.sin(a), math.cos(a)]])
    placed = inside @ turn.T + [200, 150]
    graph = os.path.join(WORK, "inside.txt")
    write_graph(graph, placed)
    nodes = read_graph(run(TOOL, "satlandmark", model, os.path.join(WORK, "landmarks", "scene_000.pgm"), graph))
    back = numpy.array([nodes[i] for i in IDS])
    check(numpy.abs(back - placed).max() < 1e-3, "eigenshape keeps an in-span layout to 1e-3")
    # A layout of the reference frame off the span by the third mode: the
    # projection on the rows, c = E (v - avg), avg + E^T c.
    off = flat + 0.15 * rows[0] + 0.1 * modes[2]
    write_graph(graph, off.reshape(5, 2))
    nodes = read_graph(run(TOOL, "satlandmark", model, os.path.join(WORK, "landmarks", "scene_000.pgm"), graph))
    got = numpy.array([nodes[i] for i in IDS]).reshape(-1)
    expect = avg + rows.T @ (rows @ (off - avg))
    print("eigenshape: projection differs by %.2e" % numpy.abs(got - expect).max())
    check(numpy.abs(got - expect).max() < 1e-3, "eigenshape projects onto the eigen rows")


def train_pyramid():
    """facemodel train pyramid on seeded rolled crops (and scenes for the
    pose features): the pose features' faces within 18 degrees of 0, 30
    and 60, moved by up to half a scan step (0.5 pixels) and scaled by up
    to half a scale step; the roll estimator's within 1.5 degrees of 0, 5,
    ... 85. The training images are removed afterwards."""
    root = os.path.join(WORK, "pyramid_train")
    sets = ([("pose_%d" % r, r - 18, r + 18, 600, 60, "0.5", "0.95") for r in (0, 30, 60)] +
            [("roll_%d" % r, r - 1.5, r + 1.5, 300, 0, "1.5", "0.93") for r in range(0, 90, 5)])
    running = []
    for name, lo, hi, crops, scene_count, shift, scale in sets:
        if len(running) == 4:
            if running.pop(0).wait() != 0:
                raise RuntimeError("synthfaces.py failed")
        script = ('"$0" "$1" crops "$2" --count "$5" --seed 11 --jitter --jitter-shift "$7" '
                  '--jitter-scale "$8" "$9" --roll "$3" "$4"')
        if scene_count:
            script += ' && "$0" "$1" scenes "$2" --count "$6" --seed 3 --roll "$3" "$4"'
        running.append(subprocess.Popen(
            ["/bin/sh", "-c", script, "/usr/bin/python3", SYNTH, os.path.join(root, name), str(lo), str(hi),
             str(crops), str(scene_count), shift, scale, "%.2f" % (2 - float(scale))]))
    for job in running:
        if job.wait() != 0:
            raise RuntimeError("synthfaces.py failed")
    model = os.path.join(WORK, "pyramid.txt")
    run(FACEMODEL, "train", "pyramid", root, model)
    shutil.rmtree(root)
    return model


def pyramid_best(model, scene, channel, x0, y0, size, *extra):
    """The strongest record of |channel| near the face, or None."""
    out = run(TOOL, "pyramid", model, scene, channel, *extra)
    records = [list(map(float, l.split())) for l in out.splitlines()[1:]]
    cx, cy = x0 + size / 2, y0 + size / 2
    near = [r for r in records if r[3] > 0 and math.hypot(r[0] + 12 * r[2] - cx, r[1] + 12 * r[2] - cy) < 6]
    if not near:
        return None
    r = max(near, key=lambda r: r[3])
    steps = abs(math.log(r[2] / (size / 24.0))) / math.log(1.1)
    return r, math.hypot(r[0] + 12 * r[2] - cx, r[1] + 12 * r[2] - cy), steps


def check_pyramid(model):
    faces = []
    # Two faces (mirrored or not) per roll: the trained rolls, their turned
    # copies and rolls in between.
    for roll in (0, 21, -39, 45, -60, 60, 30, -15):
        faces += scenes("pyramid%d" % roll, "--count", "1", "--faces", "2", "--size", "48", "--seed", "8",
                        "--roll", str(roll), str(roll) if roll else "0.001")
    # Every scan the checks below read, side by side first.
    scene_files = sorted({f[0] for f in faces})
    commands = []
    for scene in scene_files:
        for channel in ("0", "1"):
            commands += [(TOOL, "pyramid", model, scene, channel, "-60", "120", "coarse"),
                         (TOOL, "pyramid", model, scene, channel)]
            commands += [(TOOL, "pyramid", model, scene, channel, "activities"),
                         (TOOL, "pyramid", model, scene, channel, "-45", "90", "angles")]
    run_all(commands)
    worst = {"centre": 0.0, "steps": 0.0, "coarse": 0.0, "refined": 0.0, "between": 0.0}
    missed = 0
    for scene, x0, y0, size, roll, _ in faces:
        for refine in (False, True):
            best = pyramid_best(model, scene, "0", x0, y0, size, *([] if refine else ["-60", "120", "coarse"]))
            if best is None:
                missed += 1
                print("  %s roll %.1f: nothing" % (os.path.basename(scene), roll))
                continue
            r, d, steps = best
            print("  %s roll %6.1f: centre off %.2f px, %.2f scale steps, roll %.1f%s" % (
                os.path.basename(scene), roll, d, steps, r[6], " refined" if refine else ""))
            worst["centre"] = max(worst["centre"], d)
            worst["steps"] = max(worst["steps"], steps)
            key = ("refined" if abs(roll - 30 * round(roll / 30)) < 0.5 else "between") if refine else "coarse"
            worst[key] = max(worst[key], abs(r[6] - roll))
    print("pyramid: %d faces, worst centre %.2f px, %.2f scale steps, roll %.1f coarse, %.1f refined "
          "(%.1f between the trained rolls)" % (len(faces), worst["centre"], worst["steps"], worst["coarse"],
                                                worst["refined"], worst["between"]))
    check(missed == 0, "pyramid finds every face")
    check(worst["centre"] <= CENTRE_PX, "pyramid centres within %g px" % CENTRE_PX)
    check(worst["steps"] <= 1.0, "pyramid scales within one step")
    check(worst["coarse"] <= 15, "pyramid roll within 15 degrees before refinement")
    check(worst["refined"] <= 8, "pyramid roll within 8 degrees after refinement at the trained rolls")
    check(worst["between"] <= BETWEEN_DEG, "pyramid roll within %g degrees after refinement between them" %
          BETWEEN_DEG)
    # The mirrored twin of the profile channel finds the mirrored faces, and
    # its rolls follow them as the first channel's do.
    profile, twin_worst, twin_refined = [], 0.0, 0.0
    for scene, x0, y0, size, roll, mirror in faces:
        if not mirror:
            continue
        best = pyramid_best(model, scene, "1", x0, y0, size, "-60", "120", "coarse")
        if best is None or best[1] > CENTRE_PX or best[2] > 1.0:
            print("  %s roll %.1f: the mirrored channel misses it" % (os.path.basename(scene), roll))
            continue
        profile.append(roll)
        twin_worst = max(twin_worst, abs(best[0][6] - roll))
        refined = pyramid_best(model, scene, "1", x0, y0, size)
        if refined is not None:
            twin_refined = max(twin_refined, abs(refined[0][6] - roll))
    print("mirrored channel: faces found at rolls %s, worst roll %.1f coarse, %.1f refined" %
          (profile, twin_worst, twin_refined))
    mirrored = sum(1 for f in faces if f[5])
    check(mirrored > 0 and len(profile) == mirrored, "the mirrored channel finds every mirrored face")
    check(twin_worst <= 15, "the mirrored channel's roll within 15 degrees before refinement")
    check_angle_selection(model, scene_files[0])
    check_roll_refinement(model, scene_files)

def check_angle_selection(model, scene):
    """The pose channel's rotated set for several roll ranges against the
    rule: the angles j * step (j = -2n ... 2n - 1) strictly inside
    (roll - step / 2, roll + range + step / 2), each sharing list feature
    k mod n (k = j + 2n) when k / n is 2 and a turned copy otherwise."""
    cases = 0
    ranges = ((-45, 90), (-60, 120), (-180, 360), (10, 0), (100, 50), (-170, 20))
    run_all([(TOOL, "pyramid", model, scene, "0", str(roll), str(span), "angles") for roll, span in ranges])
    for roll, span in ranges:
        lines = run(TOOL, "pyramid", model, scene, "0", str(roll), str(span), "angles").splitlines()
        n = int(lines[0].split()[1])
        got = [(float(l.split()[1]), int(l.split()[2])) for l in lines[1:]]
        step = 90.0 / n
        j = numpy.arange(-2 * n, 2 * n)
        angles = j * step
        keep = (roll - step / 2 < angles) & (angles < roll + span + step / 2)
        k = j[keep] + 2 * n
        expect = [(a, int(i) if h == 2 else -1) for a, h, i in zip(angles[keep], k // n, k % n)]
        ok = len(got) == len(expect) and all(abs(g[0] - e[0]) < 1e-4 and g[1] == e[1]
                                             for g, e in zip(got, expect))
        if not ok:
            print("  roll %g range %g: %s, expected %s" % (roll, span, got, expect))
        cases += ok
    check(cases == 6, "the pose channel's rotated set follows the angle rule for 6 roll ranges")


def check_roll_refinement(model, scenes_):
    """Each refined record's roll (of both channels) is the estimator's
    strictly best angle within half a roll step of the coarse roll,
    recomputed from the activities the estimator gives at the record's
    window for every angle."""
    compared = differ = 0
    for scene, channel in [(s, c) for s in scenes_ for c in ("0", "1")]:
        acts = {}
        for l in run(TOOL, "pyramid", model, scene, channel, "activities").splitlines()[1:]:
            v = l.split()
            acts[(v[1], v[2], v[3])] = (float(v[4]), numpy.array(list(map(float, v[5:]))))
        n = int(run(TOOL, "pyramid", model, scene, channel, "-45", "90", "angles").splitlines()[0].split()[1])
        for l in run(TOOL, "pyramid", model, scene, channel).splitlines()[1:]:
            v = l.split()
            if float(v[3]) <= 0 or (v[0], v[1], v[2]) not in acts:
                continue
            coarse, a = acts[(v[0], v[1], v[2])]
            m = len(a) // 4
            angles = numpy.arange(4 * m) * 90.0 / m
            angles[angles >= 180] -= 360
            d = numpy.abs(angles - coarse)
            d = numpy.where(d > 180, 360 - d, d)
            inside = numpy.nonzero(d < 90.0 / n / 2)[0]
            expect = float(angles[inside[numpy.argmax(a[inside])]]) if len(inside) else 0.0
            compared += 1
            if abs(float(v[6]) - expect) > 1e-4:
                differ += 1
                print("  %s: refined %s, expected %g" % (os.path.basename(scene), v[6], expect))
    print("roll refinement: %d records recomputed, %d differ" % (compared, differ))
    check(compared >= 32 and differ == 0, "refined rolls are the estimator's best angle near the coarse roll")

os.makedirs(WORK, exist_ok=True)
check_localsat()
check_eigenshape()
MODEL = train_pyramid()
check_pyramid(MODEL)
sys.exit(1 if failures else 0)
