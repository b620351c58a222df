#!/usr/bin/python3
"""Rewrites scripts/test-costs.txt from the times of the last test run.

Each test program leaves GoogleTest's JSON reports in
<build>/<library>/<program>.times/ (see cmake/KipTestGroups.cmake); CTest's
log holds the times of the benchmark smoke runs and fuzz replays.  Run after a full run of the test command on the machine whose costs
should guide the grouping:  scripts/update-test-costs.py [build/asan]
"""
import glob
import json
import os
import re
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "asan")
costs_file = os.path.join(root, "scripts", "test-costs.txt")
costs = {}
# Tests this run did not time keep their last measured cost.
with open(costs_file, encoding="utf-8") as f:
    for line in f:
        parts = line.split()
        if len(parts) == 3:
            costs[parts[0]] = float(parts[2])
runs = 0
for report in glob.glob(os.path.join(build, "**", "*.times", "*.json"), recursive=True):
    with open(report, encoding="utf-8") as f:
        data = json.load(f)
    for suite in data.get("testsuites", []):
        for test in suite.get("testsuite", []):
            name = suite["name"] + "." + test["name"]
            costs[name] = float(test.get("time", "0s").rstrip("s"))
            runs += 1
# The benchmark smoke runs and fuzz replays: their times in CTest's log.
log = os.path.join(build, "Testing", "Temporary", "LastTest.log")
if os.path.exists(log):
    current = None
    with open(log, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r"\d+/\d+ Test: (\S+)", line)
            if m:
                current = m.group(1)
                continue
            m = re.match(r"Test time =\s+([0-9.]+) sec", line)
            if m and current and current.startswith(("bench_smoke.", "fuzz_replay.")):
                costs[current] = float(m.group(1))
                runs += 1
                current = None
if not runs:
    sys.exit("no test times under " + build)
with open(costs_file + ".new", "w", encoding="utf-8") as f:
    for name in sorted(costs):
        f.write("%s 1 %.2f\n" % (name, costs[name]))
os.replace(costs_file + ".new", costs_file)
print("%d times taken, %d costs written" % (runs, len(costs)))
