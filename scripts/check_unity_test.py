#!/usr/bin/env python3
"""Cases of scripts/check_unity.py: two files of one batch that quietly meet
fail the check, naming the later file; files that do not meet pass."""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# (what, earlier file, later file, the report's words or None for a pass)
CASES = [
    ("an enumerator of an anonymous enumeration",
     "namespace kip { namespace { enum { kLimit = 4, kOther }; } }\n",
     "namespace kip { int Room() { return kLimit; } }\n",
     "'kLimit' is declared by"),
    ("overloads of one helper",
     "namespace kip { namespace { int Count(int v) { return v; } } }\n",
     "namespace kip { namespace { long Count(long v) { return v; } }\nTEST(A, B) { Count(1L); } }\n",
     "function 'Count' is also defined by"),
    ("a helper the later file meant from elsewhere",
     "namespace kip { namespace { double D(int v) { return v; } } }\n",
     "namespace kip { TEST(A, B) { EXPECT_EQ(D(1.5), 1.5); } }\n",
     "'D' is declared by"),
    ("a type alias that hides the later file's",
     "namespace kip { namespace { using kip::Metrics::DataSource; } }\n",
     "namespace kip { namespace { using namespace Pairs; DataSource Small() { DataSource s; return s; } } }\n",
     "'DataSource' is declared by"),
    ("a macro left defined",
     "#define CHECK_PAIR(a) EXPECT_TRUE(a)\nnamespace kip {}\n",
     "namespace kip { bool CHECK_PAIR(int) { return true; } }\n",
     "macro 'CHECK_PAIR'"),
    ("a using-directive at namespace scope",
     "namespace eng { namespace { using namespace t1test; } }\n",
     "namespace eng { TEST(A, B) { Parse(); } }\n",
     "'using namespace t1test;'"),
    ("a function passed by address",
     "namespace kip { namespace { int Dispatch(int) { return 0; } } }\n",
     "namespace kip { namespace { int Dispatch(long) { return 1; } }\nvoid Set() { Install(&Dispatch); } }\n",
     "function 'Dispatch' is also defined by"),
    ("a using-directive inside a file's own namespace",
     "namespace eng { namespace { namespace first_test { using namespace t1test; } } }\n",
     "namespace eng { TEST(A, B) { Parse(); } }\n",
     None),
    ("a macro undefined at the end",
     "#define CHECK_PAIR(a) EXPECT_TRUE(a)\n#undef CHECK_PAIR\n",
     "namespace kip { bool CHECK_PAIR(int) { return true; } }\n",
     None),
    ("suite names, members, the later file's own names",
     "namespace kip { namespace { int Pfm(int) { return 0; } struct Case { int v; }; int v = 0; } }\n",
     "namespace kip { TEST(Pfm, Header) { struct Case { int v; }; Case c{}; c.v = 1; int v = c.v; (void)v; } }\n",
     None),
    ("a shared test helper brought in twice",
     "namespace kip { namespace { using ::kip::testing::F; } }\n",
     "namespace kip::testing { TEST(A, B) { F(1.5); } }\n",
     None),
]


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for i, (what, earlier, later, words) in enumerate(CASES):
            folder = os.path.join(tmp, str(i))
            unity = os.path.join(folder, "Unity")
            os.makedirs(unity)
            paths = [os.path.join(folder, "earlier_test.cpp"), os.path.join(folder, "later_test.cpp")]
            for path, text in zip(paths, (earlier, later)):
                with open(path, "w") as f:
                    f.write(text)
            with open(os.path.join(unity, "unity_0_cxx.cxx"), "w") as f:
                f.write("".join(f'#include "{p}"\n' for p in paths))
            listing = os.path.join(folder, "files.txt")
            with open(listing, "w") as f:
                f.write("\n".join(paths) + "\n")
            stamp = os.path.join(folder, "stamp")
            run = subprocess.run([sys.executable, os.path.join(HERE, "check_unity.py"), stamp, unity, listing],
                                 capture_output=True, text=True)
            if words is None:
                ok = run.returncode == 0 and os.path.exists(stamp)
            else:
                ok = run.returncode != 0 and words in run.stderr and "later_test.cpp" in run.stderr \
                    and not os.path.exists(stamp)
            if not ok:
                failures += 1
                print(f"FAIL {what}: exit {run.returncode}\n{run.stderr}")
        # A batched file that no unity source holds is an error, not a pass.
        folder = os.path.join(tmp, "missing")
        os.makedirs(os.path.join(folder, "Unity"))
        listing = os.path.join(folder, "files.txt")
        with open(listing, "w") as f:
            f.write("/nowhere/a_test.cpp\n")
        run = subprocess.run([sys.executable, os.path.join(HERE, "check_unity.py"), os.path.join(folder, "stamp"),
                              os.path.join(folder, "Unity"), listing], capture_output=True, text=True)
        if run.returncode == 0:
            failures += 1
            print("FAIL a file in no batch passed")
    print(f"{len(CASES) + 1 - failures} of {len(CASES) + 1} cases pass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
