#!/usr/bin/env python3
"""Sums up one run of the tests: the unit tests' XML reports (one file per
shard process, in <build>/test-results) and CTest's own JUnit report of every
CTest test (the shards, the script tests and the fuzz targets over their
seeds).

    testsummary.py RESULTS_DIR CTEST_JUNIT [MORE_JUNIT...] [--slowest N]

Further JUnit reports (CTest runs of another build) add their script tests.

Prints how many unit tests ran in how many processes, how many script tests
and fuzz targets ran, which failed, and the N slowest tests (unit tests by their own time,
script tests by theirs). Exits 1 when a report is unreadable."""

import argparse
import os
import sys
import xml.etree.ElementTree as ET


def cases(path):
    for case in ET.parse(path).getroot().iter("testcase"):
        skipped = case.get("result") == "skipped" or case.find("skipped") is not None \
            or case.get("status") in ("notrun", "disabled")
        failed = case.find("failure") is not None or case.find("error") is not None
        yield case, skipped, failed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("results")
    parser.add_argument("junit", nargs="+")
    parser.add_argument("--slowest", type=int, default=0)
    args = parser.parse_args()

    timed = []
    unit = skipped_unit = 0
    failed = []
    files = sorted(f for f in os.listdir(args.results) if f.endswith(".xml")) \
        if os.path.isdir(args.results) else []
    shards = set()
    try:
        for name in files:
            shards.add(name[:-len(".xml")])
            for case, skipped, bad in cases(os.path.join(args.results, name)):
                if skipped:
                    skipped_unit += 1
                    continue
                unit += 1
                full = "%s.%s" % (case.get("classname"), case.get("name"))
                timed.append((float(case.get("time", "0")), full))
                if bad:
                    failed.append(full)
        scripts = skipped_scripts = fuzz = 0
        for junit in args.junit:
            if not os.path.exists(junit):
                continue
            for case, skipped, bad in cases(junit):
                name = case.get("name")
                # A shard "<binary>/<n>" reported "<binary>.<n>.xml" above.
                if name.replace("/", ".") in shards or "/" in name:
                    if bad and not any(f.startswith(name.split("/")[0]) for f in failed):
                        failed.append(name)
                    continue
                if skipped:
                    skipped_scripts += 1
                    continue
                # A fuzz target over its seeds: "fuzz_<name>_seeds".
                if name.startswith("fuzz_") and name.endswith("_seeds"):
                    fuzz += 1
                else:
                    scripts += 1
                timed.append((float(case.get("time", "0")), name))
                if bad:
                    failed.append(name)
    except ET.ParseError as e:
        print("testsummary: %s" % e, file=sys.stderr)
        return 1

    print("tests: %d unit tests in %d processes (%d skipped), %d script tests "
          "(%d skipped), %d fuzz targets over their seeds, %d failed%s" %
          (unit, len(files), skipped_unit, scripts, skipped_scripts, fuzz, len(failed),
           (": " + " ".join(failed)) if failed else ""))
    if args.slowest:
        timed.sort(reverse=True)
        print("slowest tests: " + ", ".join(
            "%s %.1f s" % (name, t) for t, name in timed[:args.slowest]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
