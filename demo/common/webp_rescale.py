"""A numpy model of the WebP decoder's rescaler: its fixed-point rules,
applied to one plane."""
import numpy as np

ONE = 1 << 30
HALF = 1 << 29


def mul(a, b):
    return (a * b + HALF) >> 30


def rescale(src, dw, dh, x_add=None, x_sub=None, y_add=None, y_sub=None):
    """src: 2-D uint8 array; the output as the rescaler makes it."""
    sh, sw = src.shape
    x_add = sw if x_add is None else x_add
    x_sub = dw if x_sub is None else x_sub
    y_add = sh if y_add is None else y_add
    y_sub = dh if y_sub is None else y_sub
    enlarge = sw < dw
    hadd = x_sub - 1 if enlarge else x_add - x_sub
    hsub = x_add - 1 if enlarge else x_sub
    x_scale = ONE // x_sub
    y_scale = ONE // y_sub
    comb = (dh << 30) // (sh * (hadd if enlarge else x_add))

    def import_row(row):
        row = [int(v) for v in row]
        frac = [0] * dw
        if not enlarge:
            accum, total, xi = 0, 0, 0
            for xo in range(dw):
                accum += hadd
                while accum > 0:
                    total += row[xi]
                    xi += 1
                    accum -= hsub
                base = row[xi] if xi < sw else 0
                f = base * (-accum)
                xi += 1
                frac[xo] = (total + base) * hsub - f
                total = mul(f, x_scale)
        else:
            accum, xi = 0, 0
            left = right = row[0]
            for xo in range(dw):
                if accum < 0:
                    left = right
                    xi += 1
                    right = row[xi]
                    accum += hadd
                frac[xo] = right * hadd + (left - right) * accum
                accum -= hsub
        return frac

    out = []
    acc = [0] * dw
    state = {"y": y_add, "frac": [0] * dw}

    def export():
        ys = y_scale * (-state["y"])
        line = []
        for i in range(dw):
            f = mul(state["frac"][i], ys)
            v = mul(acc[i] - f, comb)
            line.append(min(255, max(0, v)))
            acc[i] = f
        out.append(line)
        state["y"] += y_add

    for r in range(sh):
        while state["y"] <= 0:
            export()
        frac = import_row(src[r])
        for i in range(dw):
            acc[i] += frac[i]
        state["frac"] = frac
        state["y"] -= y_sub
    while state["y"] <= 0:
        export()
    return np.array(out, dtype=np.int64)
