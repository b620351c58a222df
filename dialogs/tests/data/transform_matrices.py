# The Transform dialog's combined matrices, computed independently with
# numpy for the dialogs tests.  Each argument is one case:
#   "c=X,Y|step|step..." with steps "flipx", "flipy", "move DX DY [DZ]",
#   "rotate A", "scale SX SY", "uniform P", "skew H V",
#   "persp D PX PY" (its own centre), "rot3d XY XZ YZ".
# Points are row vectors (p' = p @ M), so the first step acts first; every
# step acts about the case's centre except a perspective, which acts about
# its own point.  Prints the 16 entries of M per case, one case a line.
import math
import sys

import numpy as np


def translate(x, y, z=0.0):
    m = np.identity(4)
    m[3, :3] = (x, y, z)
    return m


def rotation(degrees, i, j):
    # The column-vector rotation taking axis i towards axis j, transposed
    # for row vectors.
    r = math.radians(degrees)
    col = np.identity(4)
    col[i, i] = math.cos(r)
    col[i, j] = -math.sin(r)
    col[j, i] = math.sin(r)
    col[j, j] = math.cos(r)
    return col.T


def step_matrix(words):
    kind, args = words[0], [float(w) for w in words[1:]]
    m = np.identity(4)
    if kind == "flipx":
        m[0, 0] = -1
    elif kind == "flipy":
        m[1, 1] = -1
    elif kind == "move":
        return translate(*args)
    elif kind == "rotate":
        return rotation(args[0], 0, 1)
    elif kind == "scale":
        m[0, 0], m[1, 1] = args[0] / 100, args[1] / 100
    elif kind == "uniform":
        m[0, 0] = m[1, 1] = args[0] / 100
    elif kind == "skew":
        # x' = x + y tan(-h), y' = y + x tan(v)
        m[1, 0] = math.tan(math.radians(-args[0]))
        m[0, 1] = math.tan(math.radians(args[1]))
    elif kind == "persp":
        # w = 1 + z / d with z flattened to 0.
        m[2, 2] = 0
        m[2, 3] = 1 / args[0]
    elif kind == "rot3d":
        for angle, (i, j) in zip(args, [(0, 1), (0, 2), (1, 2)]):
            if angle:
                m = m @ rotation(angle, i, j)
    return m


for case in sys.argv[1:]:
    parts = case.split("|")
    cx, cy = (float(v) for v in parts[0][2:].split(","))
    total = np.identity(4)
    for text in parts[1:]:
        words = text.split()
        x, y = (float(words[2]), float(words[3])) if words[0] == "persp" else (cx, cy)
        total = total @ translate(-x, -y) @ step_matrix(words) @ translate(x, y)
    print(" ".join(repr(float(v)) for v in total.flatten()))
