#!/usr/bin/env python3
"""Checks that a test run cannot pass by skipping, on real tests of a build:
with tshark taken off PATH, the checks below that need it run twice under
CTest, as scripts/test runs them, from a CTest file of their own (their
commands and properties as the build registered them):

- without CI=true: each is skipped (CTest's "not run", exit status 77 of a
  script, a unit test that skipped itself) and says that tshark is missing,
  the partial check after running the rest; CTest passes, and
  scripts/testsummary.py counts and names every one of them as skipped;
- with CI=true: each fails and names tshark, CTest fails, and the summary
  names them as failed and repeats the last lines each wrote, naming tshark.

    testrunner_check.py BUILD_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
HIDDEN = "tshark"
# Script tests that cannot run at all without tshark, and one that runs in
# part (svcsend_check: its summaries and decoding, not tshark's reading).
SCRIPTS = ["rtploop_dissect", "rtp_fed_dissect", "vp8call_check", "voicecall_check",
           "voe_channel_loop_check", "svcsend_check"]
# A unit test that needs tshark, run as a shard of its binary.
UNIT_BINARY = "vesk_p2p_base_unittests"
UNIT_TEST = "StunPortServerTest.CaptureDecodesTheExchange"
UNIT_SHARD = UNIT_BINARY + "/1"


def registered(build):
    out = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True,
                         capture_output=True, text=True).stdout
    return {t["name"]: t for t in json.loads(out)["tests"]}


def properties(test):
    return {p["name"]: p["value"] for p in test.get("properties", [])}


def bracket(text):
    text = str(text)
    assert "]==]" not in text, text
    return "[==[%s]==]" % text


def write_ctest_file(folder, tests, results):
    """The tests, with their commands, folders, environments, time limits and
    skip codes, and the unit test as a one-test shard writing its report."""
    lines = []
    for name in SCRIPTS:
        test = tests[name]
        props = properties(test)
        lines.append("add_test(%s %s)" % (bracket(name), " ".join(map(bracket, test["command"]))))
        if "ENVIRONMENT" in props:
            props["ENVIRONMENT"] = ";".join(props["ENVIRONMENT"])
        keep = ["%s %s" % (key, bracket(props[key]))
                for key in ("WORKING_DIRECTORY", "ENVIRONMENT", "TIMEOUT", "SKIP_RETURN_CODE")
                if key in props]
        lines.append("set_tests_properties(%s PROPERTIES %s)" % (bracket(name), " ".join(keep)))
    shard = next(t for n, t in tests.items()
                 if n.startswith(UNIT_BINARY + "/") and UNIT_TEST in " ".join(t["command"]))
    command = [shard["command"][0], "--gtest_filter=" + UNIT_TEST,
               "--gtest_output=xml:%s/%s.xml" % (results, UNIT_SHARD.replace("/", "."))]
    lines.append("add_test(%s %s)" % (bracket(UNIT_SHARD), " ".join(map(bracket, command))))
    env = properties(shard).get("ENVIRONMENT", [])
    lines.append("set_tests_properties(%s PROPERTIES TIMEOUT 120 ENVIRONMENT %s)"
                 % (bracket(UNIT_SHARD), bracket(";".join(env))))
    with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as f:
        f.write("\n".join(lines) + "\n")


def path_without(name, folder):
    """A folder of links to every program on PATH but |name|."""
    os.makedirs(folder)
    for d in os.environ.get("PATH", "").split(os.pathsep):
        if not os.path.isdir(d):
            continue
        for entry in os.listdir(d):
            target = os.path.join(d, entry)
            link = os.path.join(folder, entry)
            if entry != name and not os.path.lexists(link) and os.access(target, os.X_OK) \
                    and not os.path.isdir(target):
                os.symlink(target, link)
    return folder


def run(folder, bindir, ci):
    """CTest over the file in |folder| with tshark hidden: its status, the
    JUnit cases by name and the summary's status and lines."""
    env = dict(os.environ, PATH=bindir)
    env.pop("CI", None)
    env.pop("VESK_REQUIRE_ALL", None)
    if ci:
        env["CI"] = "true"
    results = os.path.join(folder, "results")
    shutil.rmtree(results, ignore_errors=True)
    os.makedirs(results)
    junit = os.path.join(folder, "junit.xml")
    ctest = subprocess.run(["ctest", "--output-junit", junit, "--timeout", "300"], cwd=folder,
                           env=env, capture_output=True, text=True)
    cases = {c.get("name"): c for c in ET.parse(junit).getroot().iter("testcase")}
    summary = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "testsummary.py"), results,
                              junit, "--failed-output", "40"], env=env, capture_output=True,
                             text=True)
    return ctest, cases, summary, results


def output(case):
    out = case.find("system-out")
    return out.text or "" if out is not None else ""


def unit_report(results):
    path = os.path.join(results, UNIT_SHARD.replace("/", ".") + ".xml")
    if not os.path.exists(path):
        return None
    return next(ET.parse(path).getroot().iter("testcase"), None)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    tests = registered(build)
    missing = [n for n in SCRIPTS if n not in tests]
    if missing:
        print("FAIL: not registered in %s: %s" % (build, " ".join(missing)))
        return 1
    failures = []

    def check(cond, what):
        if not cond:
            failures.append(what)

    folder = tempfile.mkdtemp(prefix="vesk-testrunner-")
    try:
        bindir = path_without(HIDDEN, os.path.join(folder, "bin"))
        check(shutil.which(HIDDEN, path=bindir) is None, "%s is still on PATH" % HIDDEN)
        suite = os.path.join(folder, "suite")
        os.makedirs(suite)
        write_ctest_file(suite, tests, os.path.join(suite, "results"))
        names = SCRIPTS + [UNIT_SHARD]

        # Without CI: skipped, named, counted.
        ctest, cases, summary, results = run(suite, bindir, ci=False)
        check(ctest.returncode == 0, "without CI: ctest failed (%d):\n%s"
              % (ctest.returncode, ctest.stdout[-3000:]))
        for name in SCRIPTS:
            case = cases.get(name)
            check(case is not None and case.get("status") == "notrun",
                  "without CI: %s was not skipped (%s)" % (name, None if case is None else
                                                           case.get("status")))
            check(case is not None and HIDDEN in output(case),
                  "without CI: %s does not name %s:\n%s"
                  % (name, HIDDEN, output(case)[-1500:] if case is not None else ""))
        check("left out" in output(cases.get("svcsend_check", ET.Element("x"))).lower(),
              "without CI: svcsend_check does not say which part it left out")
        unit = unit_report(results)
        check(unit is not None and unit.get("result") == "skipped" and
              HIDDEN in (unit.find("skipped").get("message", "") if unit.find("skipped")
                         is not None else ""),
              "without CI: %s was not skipped naming %s" % (UNIT_TEST, HIDDEN))
        lines = summary.stdout.splitlines()
        check(summary.returncode == 0, "without CI: the summary failed: %s" % summary.stderr)
        skipped_line = next((l for l in lines if l.startswith("skipped tests: ")), "")
        check(skipped_line.startswith("skipped tests: %d: " % len(names)),
              "without CI: the summary does not count %d skipped: %r" % (len(names), skipped_line))
        for name in SCRIPTS + [UNIT_TEST]:
            check(name in skipped_line.split(), "without CI: the summary does not name %s" % name)
        print("without CI: ctest %d, %s" % (ctest.returncode, skipped_line))

        # With CI=true: failed, named.
        ctest, cases, summary, results = run(suite, bindir, ci=True)
        check(ctest.returncode != 0, "with CI=true: ctest passed")
        for name in names:
            case = cases.get(name)
            check(case is not None and case.get("status") == "fail",
                  "with CI=true: %s did not fail (%s)" % (name, None if case is None else
                                                          case.get("status")))
            check(case is not None and HIDDEN in output(case),
                  "with CI=true: %s does not name %s:\n%s"
                  % (name, HIDDEN, output(case)[-1500:] if case is not None else ""))
        lines = summary.stdout.splitlines()
        tests_line = next((l for l in lines if l.startswith("tests: ")), "")
        check(all(n in tests_line.split() for n in [UNIT_TEST] + SCRIPTS),
              "with CI=true: the summary does not name the failures: %r" % tests_line)
        check("skipped tests: 0" in lines, "with CI=true: the summary counts skips: %r" % lines)
        # Each failure's own last lines, at the end of the log.
        blocks = summary.stdout.split("== ")[1:]
        for name in [UNIT_TEST] + SCRIPTS:
            said = next((b for b in blocks if b.startswith(name + " ")), "")
            check(HIDDEN in said, "with CI=true: the summary does not repeat what %s wrote:\n%s"
                  % (name, said[-1500:]))
        print("with CI=true: ctest %d, %s" % (ctest.returncode, tests_line))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    if not failures:
        print("testrunner_check: ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
