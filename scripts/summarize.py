#!/usr/bin/env python3
"""Prints the one summary line of a test run: "N passed, N failed[, N skipped]".

Each CTest entry counts its GoogleTest cases when it wrote a GoogleTest
report; an entry without one (a crash, a non-GoogleTest check) counts as one.
An entry that failed although its cases passed (a sanitizer report at exit)
adds one failure.
"""
import os
import sys
import xml.etree.ElementTree as ET


def gtest_counts(path):
    passed = failed = skipped = 0
    for case in ET.parse(path).getroot().iter("testcase"):
        if case.find("failure") is not None:
            failed += 1
        elif case.get("result") == "skipped" or case.get("status") == "notrun" \
                or case.find("skipped") is not None:
            skipped += 1
        else:
            passed += 1
    return passed, failed, skipped


def ctest_entries(path):
    if not os.path.exists(path):
        return []
    entries = []
    for case in ET.parse(path).getroot().iter("testcase"):
        status = case.get("status", "")
        ok = status in ("run", "passed") and case.find("failure") is None
        if case.find("skipped") is not None or status in ("disabled", "notrun"):
            ok = None
        entries.append((case.get("name"), ok))
    return entries


def main():
    results, built = sys.argv[1], sys.argv[2:]
    totals = [0, 0, 0]
    for target, was_built in zip(("native", "windows"), built):
        if was_built != "1":
            totals[1] += 1  # a target that did not build is a failure
            print(f"{target}: build failed")
            continue
        folder = os.path.join(results, target)
        entries = ctest_entries(os.path.join(folder, "ctest.xml"))
        if not entries:
            totals[1] += 1
            print(f"{target}: no test results")
        for name, ok in entries:
            report = os.path.join(folder, f"{name}.xml")
            counts = (0, 0, 0)
            if os.path.exists(report):
                try:
                    counts = gtest_counts(report)
                except ET.ParseError:
                    counts = (0, 0, 0)
            if sum(counts) == 0:
                counts = (1, 0, 0) if ok else ((0, 0, 1) if ok is None else (0, 1, 0))
            elif ok is False and counts[1] == 0:
                counts = (counts[0], 1, counts[2])
            for i in range(3):
                totals[i] += counts[i]
            if counts[1]:
                print(f"{target}: {name}: {counts[1]} failed")
    line = f"{totals[0]} passed, {totals[1]} failed"
    if totals[2]:
        line += f", {totals[2]} skipped"
    print(line)
    return 1 if totals[1] else 0


if __name__ == "__main__":
    sys.exit(main())
