#!/usr/bin/python3
"""Rewrites scripts/test-costs.txt from the times of the last test run.

Each test program leaves GoogleTest's JSON reports in
<build>/<library>/<program>.times/ (see cmake/KipTestGroups.cmake); CTest
keeps the times of the benchmark smoke runs and fuzz replays in its cost
data.  Run after a full run of the test command on the machine whose costs
should guide the grouping:  scripts/update-test-costs.py [build/asan]
"""
import glob
import json
import os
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
ctest_data = os.path.join(build, "Testing", "Temporary", "CTestCostData.txt")
if os.path.exists(ctest_data):
    with open(ctest_data, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and parts[0].startswith(("bench_smoke.", "fuzz_replay.")):
                costs[parts[0]] = float(parts[2])
                runs += 1
if not runs:
    sys.exit("no test times under " + build)
with open(costs_file + ".new", "w", encoding="utf-8") as f:
    for name in sorted(costs):
        f.write("%s 1 %.2f\n" % (name, costs[name]))
os.replace(costs_file + ".new", costs_file)
print("%d times taken, %d costs written" % (runs, len(costs)))
