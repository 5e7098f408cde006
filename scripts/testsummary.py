#!/usr/bin/env python3
"""Sums up one run of the tests: the unit tests' XML reports (one file per
shard process, in <build>/test-results) and CTest's own JUnit report of every
CTest test (the shards, the script tests and the fuzz targets over their
seeds).

    testsummary.py RESULTS_DIR CTEST_JUNIT [MORE_JUNIT...] [--slowest N]
                   [--failed-output N]

Further JUnit reports (CTest runs of another build) add their script tests.

Prints how many unit tests ran in how many processes, how many script tests
and fuzz targets ran, which failed, the N slowest tests (unit tests by their
own time, script tests by theirs), and how many tests were skipped (unit tests
that skipped themselves, script tests that exited 77) with their names. With
--failed-output N, first the last N lines of what each failed test wrote (a
unit test its failures, a script test or a process that failed otherwise its
output), so that they stand at the end of a long log. Exits
1 when a report is unreadable, and, where every check must run (CI=true or
VESK_REQUIRE_ALL=1, demo/common/testneeds.py), when a test was skipped."""

import argparse
import os
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo", "common"))
import testneeds  # noqa: E402


def cases(path):
    for case in ET.parse(path).getroot().iter("testcase"):
        skip = case.find("skipped")
        skipped = case.get("result") == "skipped" or skip is not None \
            or case.get("status") in ("notrun", "disabled")
        failed = case.find("failure") is not None or case.find("error") is not None
        # CTest reports a test whose program is missing as not run; it
        # fails the run.
        if skip is not None and (skip.get("message") or "").startswith("Unable to find"):
            skipped, failed = False, True
        yield case, skipped, failed


def output(case):
    out = case.find("system-out")
    return (out.text or "") if out is not None else ""


def failures(case):
    """A unit test's failures, each as its report gives it."""
    return "\n".join((f.get("message") or f.text or "").strip()
                     for f in case.iter() if f.tag in ("failure", "error"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("results")
    parser.add_argument("junit", nargs="+")
    parser.add_argument("--slowest", type=int, default=0)
    parser.add_argument("--failed-output", type=int, default=0)
    args = parser.parse_args()

    timed = []
    unit = skipped_unit = 0
    failed = []
    said = {}  # what each failed test wrote, by its name in |failed|
    skipped = []
    files = sorted(f for f in os.listdir(args.results) if f.endswith(".xml")) \
        if os.path.isdir(args.results) else []
    shards = set()
    failed_shards = set()
    try:
        for name in files:
            shards.add(name[:-len(".xml")])
            for case, skip, bad in cases(os.path.join(args.results, name)):
                full = "%s.%s" % (case.get("classname"), case.get("name"))
                if skip:
                    skipped_unit += 1
                    skipped.append(full)
                    continue
                unit += 1
                timed.append((float(case.get("time", "0")), full))
                if bad:
                    failed.append(full)
                    said[full] = failures(case)
                    failed_shards.add(name[:-len(".xml")])
        scripts = skipped_scripts = fuzz = 0
        for junit in args.junit:
            if not os.path.exists(junit):
                continue
            for case, skip, bad in cases(junit):
                name = case.get("name")
                # A shard "<binary>/<n>" reported "<binary>.<n>.xml" above,
                # with its failed tests by name; one that failed otherwise (a
                # crash, a time-out, a checker's report at exit) by its own.
                if name.replace("/", ".") in shards or "/" in name:
                    if bad and name.replace("/", ".") not in failed_shards:
                        failed.append(name)
                        said[name] = output(case)
                    continue
                if skip:
                    skipped_scripts += 1
                    skipped.append(name)
                    continue
                # A fuzz target over its seeds: "fuzz_<name>_seeds".
                if name.startswith("fuzz_") and name.endswith("_seeds"):
                    fuzz += 1
                else:
                    scripts += 1
                timed.append((float(case.get("time", "0")), name))
                if bad:
                    failed.append(name)
                    said[name] = output(case)
    except ET.ParseError as e:
        print("testsummary: %s" % e, file=sys.stderr)
        return 1

    if args.failed_output > 0:
        for name in failed:
            lines = said.get(name, "").rstrip("\n").splitlines()[-args.failed_output:]
            print("== %s failed; the last of what it wrote:" % name)
            print("\n".join("  " + line for line in lines) if lines else "  (none)")
    print("tests: %d unit tests in %d processes (%d skipped), %d script tests "
          "(%d skipped), %d fuzz targets over their seeds, %d failed%s" %
          (unit, len(files), skipped_unit, scripts, skipped_scripts, fuzz, len(failed),
           (": " + " ".join(failed)) if failed else ""))
    if args.slowest:
        timed.sort(reverse=True)
        print("slowest tests: " + ", ".join(
            "%s %.1f s" % (name, t) for t, name in timed[:args.slowest]))
    print("skipped tests: %d%s" % (len(skipped), (": " + " ".join(skipped)) if skipped else ""))
    if skipped and testneeds.required():
        print("testsummary: %d tests skipped, and every test must run here (CI=true or "
              "VESK_REQUIRE_ALL=1)" % len(skipped), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
