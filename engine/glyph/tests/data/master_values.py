"""Expected per-master values after a master operation.

Usage: master_values.py VALUES OP ARGS...
VALUES holds one row per value that differs by master: a label, then the
value of every master.  OP is
  interp T A,B ...  master k of the result lies at T between masters A and B:
                    a + RoundHalfDown(T * (b - a)), halves toward minus infinity
  double            every master repeated after the last one
  reorder O ...     master i takes the old master O[i]
Prints the rows of the result in the same form.
"""
import math
import sys


def round_half_down(x):
    return math.ceil(x - 0.5)


path, op, args = sys.argv[1], sys.argv[2], sys.argv[3:]
for line in open(path):
    parts = line.split()
    if not parts:
        continue
    label, values = parts[0], [int(v) for v in parts[1:]]
    if op == "interp":
        t = float(args[0])
        pairs = [tuple(int(m) for m in p.split(",")) for p in args[1:]]
        out = [values[a] + round_half_down(t * (values[b] - values[a])) for a, b in pairs]
    elif op == "double":
        out = values + values
    elif op == "reorder":
        out = [values[int(o)] for o in args]
    else:
        sys.exit("unknown operation " + op)
    print(label, " ".join(str(v) for v in out))
