#!/usr/bin/python3
"""Checks `tarseltool linalg` against numpy.

Twenty random matrices from 3 x 3 to 64 x 64 (square and not, rank-deficient,
with repeated eigenvalues) are stored as ets_FloatMat, some in the text form,
some in the binary form. For each: the singular value decomposition must
rebuild the matrix (max |A - U S V^T| below 1e-4 of the largest singular
value) with orthonormal right singular vectors, squared singular values as
numpy's svd finds them and the singular vectors of well separated values as
numpy's (after sign alignment); the eigen decomposition of a symmetric matrix
made from it must give numpy.linalg.eigh's values (negative ones as 0), small
residuals |S v - l v|, orthonormal vectors and numpy's vectors for separated
values. Well-conditioned matrices are solved and inverted as numpy.linalg.solve
and inv do, and singular ones are reported as such; positive definite ones
have numpy's Cholesky factor. A stored est_KalmanSeq of a 2D constant-velocity
model (four states, the transition and the process noise as polynomials in
the time step) runs over 30 steps of two position measurements, and every
step's state and covariance must match the sequential update computed here.

usage: tarseltool_linalg.py TARSELTOOL WORKDIR
"""
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from job_lines import JobTool  # noqa: E402

TOLERANCE = 1e-4


def float_text(value):
    return "%.9g" % value


def vec_text(values):
    return "ets_FloatVec size = %d ( %s )" % (len(values), ", ".join(float_text(v) for v in values))


def mat_text(mat):
    rows = ", \n".join(vec_text(row) for row in mat)
    return "ets_FloatMat ets_FloatVecArr version = 1.00\nsize = %d (\n%s )" % (len(mat), rows)


def class_id(number):
    return bytes([0, 3]) + struct.pack("<I", number)


def mat_binary(mat):
    data = class_id(0x1011) + struct.pack("<ii", 100, len(mat))
    for row in mat:
        data += class_id(0x1014) + struct.pack("<i", len(row)) + struct.pack("<%df" % len(row), *row)
    return data


def store(path, text=None, binary=None):
    with open(path, "wb") as f:
        f.write(binary if binary is not None else text.encode())


def parse(output):
    """The named blocks of the tool's output: 'name rows cols' or 'name n'
    headers followed by their rows, and 'name value' lines."""
    lines = output.split("\n")
    blocks, i = {}, 0
    while i < len(lines):
        fields = lines[i].split()
        i += 1
        if not fields:
            continue
        name, rest = fields[0], fields[1:]
        if name in ("residual", "orthogonality"):
            blocks[name] = float(rest[0])
        elif name == "success":
            blocks[name] = rest[0] == "true"
        elif len(rest) == 1:
            count = int(rest[0])
            blocks[name] = np.array([float(v) for v in lines[i].split()]) if count else np.zeros(0)
            i += 1
        else:
            rows, cols = int(rest[0]), int(rest[1])
            blocks[name] = np.array([[float(v) for v in lines[i + r].split()] for r in range(rows)]
                                    ).reshape(rows, cols)
            i += rows
    return blocks


def orthogonal(rng, n):
    q, r = np.linalg.qr(rng.normal(size=(n, n)))
    return q * np.sign(np.diag(r))


def matrices(rng):
    """(name, float32 matrix) of the twenty cases."""
    cases = []
    for n in (3, 4, 5, 8, 16, 32, 64):
        cases.append(("random%d" % n, rng.uniform(-1, 1, size=(n, n))))
    for n, rank in ((3, 1), (6, 3), (10, 5), (40, 25)):
        cases.append(("rank%d_%d" % (n, rank),
                      rng.normal(size=(n, rank)) @ rng.normal(size=(rank, n)) / rank))
    for n, values in ((3, [2, 2, 1]), (6, [5, 5, 5, 2, 2, 1]), (12, [4] * 4 + [3] * 4 + [1] * 4),
                      (24, list(range(24, 0, -2)) * 2)):
        q = orthogonal(rng, n)
        cases.append(("repeated%d" % n, q @ np.diag(np.sqrt(values)) @ q.T))
    for h, w in ((5, 3), (3, 5), (20, 8), (8, 20), (64, 16)):
        cases.append(("shape%dx%d" % (h, w), rng.uniform(-2, 2, size=(h, w))))
    return [(name, m.astype(np.float32)) for name, m in cases]


def aligned(ours, theirs):
    """|cos| of the angle between two vectors."""
    return abs(float(np.dot(ours, theirs))) / (np.linalg.norm(ours) * np.linalg.norm(theirs))


def separated(values, k, gap):
    return all(abs(values[k] - values[j]) > gap for j in range(len(values)) if j != k)


def check_svd(failures, name, a, out):
    u, s, v = out["U"], out["values"], out["V"]
    a64 = a.astype(np.float64)
    s_np = np.linalg.svd(a64, compute_uv=False)
    largest = s_np[0]
    h, w = a.shape
    if u.shape != (h, w) or v.shape != (w, w) or s.shape != (w,):
        failures.append("%s svd: shapes %s %s %s" % (name, u.shape, s.shape, v.shape))
        return
    residual = np.abs(a64 - (u * s) @ v.T).max()
    if residual > TOLERANCE * largest or abs(out["residual"] - residual) > 1e-6 * largest:
        failures.append("%s svd: residual %g (tool %g)" % (name, residual, out["residual"]))
    if np.abs(v.T @ v - np.eye(w)).max() > TOLERANCE:
        failures.append("%s svd: V not orthonormal" % name)
    expected = np.zeros(w)
    expected[:len(s_np)] = s_np
    if np.abs(s ** 2 - expected ** 2).max() > TOLERANCE * largest ** 2 or np.any(np.diff(s) > 0):
        failures.append("%s svd: values %s, numpy %s" % (name, s[:6], expected[:6]))
    _, _, vt_np = np.linalg.svd(a64)
    for k in range(min(h, w)):
        if expected[k] > 0.05 * largest and separated(expected ** 2, k, 0.02 * largest ** 2):
            if aligned(v[:, k], vt_np[k]) < 1 - 1e-3:
                failures.append("%s svd: right vector %d differs" % (name, k))
            if aligned(u[:, k], a64 @ vt_np[k]) < 1 - 1e-3:
                failures.append("%s svd: left vector %d differs" % (name, k))
    return largest


def check_eig(failures, name, sym, out):
    values, vectors = out["values"], out["vectors"]
    l_np, v_np = np.linalg.eigh(sym.astype(np.float64))
    order = np.argsort(-l_np)
    l_np, v_np = np.maximum(l_np[order], 0), v_np[:, order]
    largest = max(l_np[0], 1e-30)
    if np.abs(values - l_np).max() > TOLERANCE * largest:
        failures.append("%s eig: values %s, numpy %s" % (name, values[:6], l_np[:6]))
    # Clamped negative values have no eigenvectors to check.
    positive = l_np > 0
    residual = np.abs(sym.astype(np.float64) @ vectors[positive].T -
                      vectors[positive].T * values[positive]).max()
    if residual > TOLERANCE * largest or (positive.all() and out["residual"] > TOLERANCE * largest):
        failures.append("%s eig: residual %g (tool %g)" % (name, residual, out["residual"]))
    if out["orthogonality"] > TOLERANCE or np.abs(vectors @ vectors.T - np.eye(len(values))).max() > TOLERANCE:
        failures.append("%s eig: vectors not orthonormal (%g)" % (name, out["orthogonality"]))
    for k in range(len(values)):
        if l_np[k] > 0.05 * largest and separated(l_np, k, 0.02 * largest):
            if aligned(vectors[k], v_np[:, k]) < 1 - 1e-3:
                failures.append("%s eig: vector %d differs" % (name, k))


def check_matrix_cases(tool, workdir, failures):
    rng = np.random.default_rng(20240611)
    for index, (name, a) in enumerate(matrices(rng)):
        path = os.path.join(workdir, name + (".bin" if index % 3 == 1 else ".txt"))
        store(path, text=mat_text(a), binary=mat_binary(a) if index % 3 == 1 else None)
        out, code, err = tool.run(["linalg", "svd", path])
        if code != 0:
            failures.append("%s svd: exit %d %s" % (name, code, err))
            continue
        largest = check_svd(failures, name, a, parse(out))
        # A symmetric matrix: the square, or the matrix itself when symmetric;
        # one indefinite case (A + Aᵀ) shows its negative values as 0.
        if name.startswith("repeated"):
            sym = a
        elif name == "random5":
            sym = (a + a.T).astype(np.float32)
        else:
            sym = (a.T.astype(np.float64) @ a).astype(np.float32)
        sym_path = os.path.join(workdir, name + ".sym.txt")
        store(sym_path, text=mat_text(sym))
        out, code, err = tool.run(["linalg", "eig", sym_path])
        if code != 0:
            failures.append("%s eig: exit %d %s" % (name, code, err))
            continue
        check_eig(failures, name, sym, parse(out))
        print("%s: largest singular value %.6g, checked" % (name, largest))


def check_solutions(tool, workdir, failures):
    rng = np.random.default_rng(7)
    for n in (3, 8, 20, 64):
        a = (rng.uniform(-1, 1, size=(n, n)) + n * 0.5 * np.eye(n)).astype(np.float32)
        b = rng.uniform(-3, 3, size=n).astype(np.float32)
        mat_path = os.path.join(workdir, "solve%d.txt" % n)
        vec_path = os.path.join(workdir, "rhs%d.txt" % n)
        store(mat_path, text=mat_text(a))
        store(vec_path, text=vec_text(b))
        a64 = a.astype(np.float64)
        out = parse(tool.run(["linalg", "solve", mat_path, vec_path])[0])
        x_np = np.linalg.solve(a64, b)
        if not out["success"] or np.abs(out["x"] - x_np).max() > TOLERANCE * max(1, np.abs(x_np).max()):
            failures.append("solve %d: %s, numpy %s" % (n, out["x"][:4], x_np[:4]))
        out = parse(tool.run(["linalg", "inverse", mat_path])[0])
        inv_np = np.linalg.inv(a64)
        if not out["success"] or np.abs(out["inverse"] - inv_np).max() > TOLERANCE * max(1, np.abs(inv_np).max()):
            failures.append("inverse %d differs from numpy" % n)
        spd = (a64 @ a64.T + np.eye(n)).astype(np.float32)
        store(mat_path, text=mat_text(spd))
        out = parse(tool.run(["linalg", "cholesky", mat_path])[0])
        l_np = np.linalg.cholesky(spd.astype(np.float64))
        if not out["success"] or np.abs(out["L"] - l_np).max() > TOLERANCE * np.abs(l_np).max():
            failures.append("cholesky %d differs from numpy" % n)
        print("solve, inverse and cholesky %d: checked" % n)
    # Singular, with an elimination that is exact in binary.
    singular = np.array([[1, 2, 4], [2, 4, 8], [1, 1, 1]], dtype=np.float32)
    mat_path = os.path.join(workdir, "singular.txt")
    store(mat_path, text=mat_text(singular))
    for command in ("inverse", "cholesky"):
        if parse(tool.run(["linalg", command, mat_path])[0])["success"]:
            failures.append("%s of a singular matrix reported success" % command)
    store(os.path.join(workdir, "rhs3.txt"), text=vec_text([1, 1, 1]))
    if parse(tool.run(["linalg", "solve", mat_path, os.path.join(workdir, "rhs3.txt")])[0])["success"]:
        failures.append("solve of a singular matrix reported success")


def kalman_text(p0, r, trans, proc, trans_order, proc_order):
    n = len(p0)
    lines = ["est_KalmanSeq est_Kalman version = 1.00", "system class   =0",
             "init state cov =" + mat_text(p0), "mex noise cov  =" + mat_text(r),
             "control input  =" + mat_text([[] for _ in range(n)])]
    for label, table in (("transCoeff", trans), ("procNoiseCovCoeff", proc)):
        for i in range(n):
            for j in range(n):
                lines.append("%s[%d][%d] = %s" % (label, i, j, vec_text(table[i][j])))
    lines += ["dTE =                    0", "trans coeff order =      %d" % trans_order,
              "proc noise coeff order = %d" % proc_order, "state pred coeff order = 0",
              "est_KalmanSeq version = 1.00", ""]
    return "\n".join(lines)


def check_kalman(tool, workdir, failures):
    """x = (px, py, vx, vy): F = I + dt [[0, I], [0, 0]]; Q of white
    acceleration noise q: dt³/3 q, dt²/2 q and dt q. Each coefficient vector
    holds one value more than its order uses."""
    n, q, r = 4, 0.5, 0.04
    trans = [[[1.0 if i == j else 0.0, 1.0 if j == i + 2 else 0.0, 99.0] for j in range(n)]
             for i in range(n)]
    proc = [[[0.0] * 5 for _ in range(n)] for _ in range(n)]
    for axis in (0, 1):
        p, v = axis, axis + 2
        proc[p][p] = [0, 0, 0, q / 3, 77]
        proc[p][v] = proc[v][p] = [0, 0, q / 2, 0, 77]
        proc[v][v] = [0, q, 0, 0, 77]
    p0 = np.diag([10.0, 10.0, 1.0, 1.0])
    filter_path = os.path.join(workdir, "filter.txt")
    store(filter_path, text=kalman_text(p0, r * np.eye(2), trans, proc, 2, 4))
    rng = np.random.default_rng(99)
    steps, truth, t = [], np.array([0.0, 1.0, 0.8, -0.3]), 0.0
    for k in range(30):
        dt = [0.125, 0.25, 0.0625][k % 3] if k < 20 else 0.125
        truth = truth + dt * np.array([truth[2], truth[3], 0, 0])
        z = truth[:2] + rng.normal(0, 0.2, size=2)
        steps.append((dt, np.float32(z)))
    steps_path = os.path.join(workdir, "steps.txt")
    with open(steps_path, "w") as f:
        for dt, z in steps:
            f.write("%r %.9g 1 0 0 0 %.9g 0 1 0 0\n" % (dt, z[0], z[1]))
    out, code, err = tool.run(["linalg", "kalman", filter_path, steps_path])
    if code != 0:
        failures.append("kalman: exit %d %s" % (code, err))
        return
    lines = out.split("\n")
    x, p = np.zeros(n), p0.copy()
    for k, (dt, z) in enumerate(steps):
        f_mat = np.eye(n)
        f_mat[0, 2] = f_mat[1, 3] = dt
        q_mat = np.zeros((n, n))
        for axis in (0, 1):
            pi, vi = axis, axis + 2
            q_mat[pi, pi] = q / 3 * dt ** 3
            q_mat[pi, vi] = q_mat[vi, pi] = q / 2 * dt ** 2
            q_mat[vi, vi] = q * dt
        x = f_mat @ x
        p = f_mat @ p @ f_mat.T + q_mat
        for axis in (0, 1):
            h = np.zeros(n)
            h[axis] = 1
            g = p @ h
            gain = g / (h @ g + r)
            x = x + gain * (float(z[axis]) - h @ x)
            reduced = p - np.outer(gain, g)
            p = reduced - np.outer(reduced @ h, gain) + r * np.outer(gain, gain)
        # "step k", "x 4" and its values, "P 4 4" and its rows.
        if lines[8 * k] != "step %d" % (k + 1):
            failures.append("kalman: step %d missing" % (k + 1))
            return
        block = parse("\n".join(lines[8 * k + 1:8 * k + 8]))
        if np.abs(block["x"] - x).max() > TOLERANCE * max(1, np.abs(x).max()) or \
                np.abs(block["P"] - p).max() > TOLERANCE * max(1, np.abs(p).max()):
            failures.append("kalman step %d: x %s, numpy %s" % (k + 1, block["x"], x))
    print("kalman: 30 steps checked, final x %s" % " ".join("%.5g" % v for v in x))


def check_bad_input(tool, workdir, failures):
    ragged = os.path.join(workdir, "ragged.txt")
    store(ragged, text="ets_FloatMat ets_FloatVecArr version = 1.00\nsize = 2 (\n%s, \n%s )" % (
        vec_text([1, 2]), vec_text([3])))
    out, code, err = tool.run(["linalg", "svd", ragged])
    if code == 0 or "row 1 has 1 elements, row 0 has 2" not in err:
        failures.append("ragged rows not refused: %d %r" % (code, err))
    other = os.path.join(workdir, "other.txt")
    store(other, text=vec_text([1, 2]))
    out, code, err = tool.run(["linalg", "eig", other])
    if code == 0 or "holds no object of class 'ets_FloatMat'" not in err:
        failures.append("a vector taken for a matrix: %d %r" % (code, err))
    out, code, err = tool.run(["linalg", "solve", os.path.join(workdir, "solve3.txt"),
                               os.path.join(workdir, "rhs8.txt")])
    if code == 0 or "matrix size differs from vector size" not in err:
        failures.append("solve with a vector of another size: %d %r" % (code, err))


def main():
    tool_path, workdir = sys.argv[1], sys.argv[2]
    os.makedirs(workdir, exist_ok=True)
    tool = JobTool(tool_path)
    failures = []
    check_matrix_cases(tool, workdir, failures)
    check_solutions(tool, workdir, failures)
    check_kalman(tool, workdir, failures)
    check_bad_input(tool, workdir, failures)
    tool.close()
    for failure in failures:
        print("FAIL", failure)
    print("ok" if not failures else "%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
