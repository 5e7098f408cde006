#!/usr/bin/env python3
"""The ActiveX control in the test host, with scratch registry hives.

Registers bin/libveskax.so with bin/axhost and checks the classes hive,
creates the control by ProgID for a page that is not allowed (the errors a
page sees), then - when the helper is built - for an allowed page with the
install folder in the user's registry: the helper is started, the page
function receives ["o-ready"] and ["ping"] gets ["pong"]. Unregistering
removes the entries but keeps the AppID key.

When the helper executable is not built the helper steps are left out and
the test ends skipped (exit code 77) once the others have passed.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "demo", "common"))
import testneeds  # noqa: E402

PAGE = "https://meet.orvane.test/call"
PRODUCT_KEY = "Software\\Orvane\\Orvane Vesk Plugin"
CLSID = "{EBCFB2A9-4F9B-4634-8007-2364D8F48359}"
APPID = "{224E0449-152E-4422-BB3B-B537388F2B97}"
DISP_E_EXCEPTION = -2147352567
E_FAIL = -2147467259
REGDB_E_CLASSNOTREG = -2147221164
TYPE_E_LIBNOTREGISTERED = -2147319779
WAIT = 300  # seconds for one host run: a loaded machine under sanitizers


def run(bindir, env, *args):
    out = subprocess.run([os.path.join(bindir, "axhost")] + list(args),
                         env=env, capture_output=True, text=True,
                         timeout=WAIT)
    events = [json.loads(line) for line in out.stdout.splitlines() if line]
    return out.returncode, events


def find(events, name, **match):
    for event in events:
        if event.get("event") == name and all(
                event.get(k) == v for k, v in match.items()):
            return event
    raise AssertionError("no %s %s in %s" % (name, match, events))


def queries(bindir, env, pairs):
    """The query events of the (key, name) pairs, from one host run."""
    code, events = run(bindir, env, "--query", *[a for pair in pairs for a in pair])
    assert code == 0 and len(events) == len(pairs), events
    for (key, name), event in zip(pairs, events):
        assert event["key"] == key and event["name"] == name, (key, name, event)
    return events


def helpers(bindir, home):
    """Pids of helpers started from |bindir| with this scratch home."""
    exe = os.path.realpath(os.path.join(bindir, "veskhost"))
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            if os.path.realpath("/proc/%s/exe" % name) != exe:
                continue
            with open("/proc/%s/environ" % name, "rb") as f:
                if ("VESK_HOME=" + home).encode() not in f.read().split(b"\0"):
                    continue
        except OSError:
            continue
        found.append(int(name))
    return found


def check_registration(bindir, env, module):
    code, events = run(bindir, env, "--register", module)
    assert code == 0 and events[0]["hr"] == 0, events
    cls = "CLSID\\" + CLSID
    expected = [
        ("AppID\\" + APPID, "", "veskplugin"),
        ("AppID\\veskplugin.dll", "AppID", APPID),
        ("OrvaneVesk.Plugin.1\\CLSID", "", CLSID),
        ("OrvaneVesk.Plugin\\CurVer", "", "OrvaneVesk.Plugin.1"),
        (cls, "", "Orvane Vesk ActiveX Plugin"),
        (cls + "\\InprocServer32", "", module),
        (cls + "\\InprocServer32", "ThreadingModel", "Apartment"),
    ]
    got = queries(bindir, env, [(key, name) for key, name, _ in expected] +
                  [(cls + "\\Programmable", ""), (cls + "\\TypeLib", "")])
    for (_, _, value), event in zip(expected, got):
        assert event["value"] == value, event
    assert got[-2]["exists"]
    check_type_library(bindir, env, got[-1])


def check_type_library(bindir, env, libid):
    """The class's TypeLib key leads to a library the module really serves."""
    code, events = run(bindir, env, "--typelib", libid["value"], "1.0")
    assert code == 0 and events[0]["hr"] == 0, events
    lib = events[0]
    assert lib["name"] == "OVeskPluginLib", lib
    types = {t["name"]: t for t in lib["types"]}
    interface = types["OVeskPluginInterface"]
    members = [(m["name"], m["id"], m["kind"]) for m in interface["members"]]
    assert members == [("send", 0x60020000, 1), ("onmessage", 0x60020001, 4),
                       ("onerror", 0x60020002, 4),
                       ("version", 0x60020003, 2)], members
    assert types["OVeskPlugin"]["guid"] == CLSID, types
    assert types["OVeskPlugin"]["interfaces"] == [interface["guid"]], types


def check_unregistration(bindir, env, module):
    code, events = run(bindir, env, "--unregister", module)
    assert code == 0 and events[0]["hr"] == 0, events
    gone = ("AppID\\" + APPID, "AppID\\veskplugin.dll", "OrvaneVesk.Plugin.1",
            "OrvaneVesk.Plugin", "CLSID\\" + CLSID)
    got = queries(bindir, env, [(key, "") for key in gone + ("AppID",)])
    for event in got[:-1]:
        assert not event["exists"], event
    assert got[-1]["exists"]
    code, events = run(bindir, env, "--typelib",
                       "{7021B727-5232-495E-8492-EDE02F0CEA16}", "1.0")
    assert events[0]["hr"] == TYPE_E_LIBNOTREGISTERED, events


def check_refused_page(bindir, env):
    code, events = run(bindir, env, "--scenario", "--url",
                       "https://evilmeet.orvane.test.example/")
    assert code == 0, events
    assert find(events, "intercept", stage="before")["hr"] == \
        REGDB_E_CLASSNOTREG, events
    assert find(events, "create")["hr"] == 0, events
    # The loaded plugin keeps the capture filter out of the process.
    assert find(events, "intercept", stage="loaded")["hr"] == E_FAIL, events
    safety = find(events, "safety")
    assert safety["hr"] == 0 and safety["unsupported_hr"] == E_FAIL, safety
    site = find(events, "site")
    assert site["hr"] == DISP_E_EXCEPTION, site
    assert site["error"] == "Failed to create channel", site
    assert find(events, "get")["error"] == "Failed to get version.", events
    assert find(events, "put", ok=False)["error"] == \
        "The onmessage callback must be a function.", events
    assert find(events, "call")["error"] == "Failed to send message.", events
    done = find(events, "done")
    assert done["function_references"] == 1 and done["site_references"] == 1


def check_allowed_page(bindir, env):
    code, events = run(bindir, env, "--scenario", "--url", PAGE,
                       "--user-registry-string", PRODUCT_KEY, "install_dir",
                       bindir)
    assert code == 0, events
    assert find(events, "site")["hr"] == 0, events
    assert find(events, "get")["value"] == "3.3.3.8675", events
    # Before a function is assigned, nothing is queued.
    assert find(events, "call", ok=False)["error"] == \
        "Failed to send message.", events
    assert find(events, "wait", what="o-ready")["ok"], events
    assert find(events, "call", ok=True)["hr"] == 0, events
    assert find(events, "wait", what="pong")["ok"], events
    find(events, "message", data='["pong"]')
    done = find(events, "done")
    assert done["bad_calls"] == 0, done
    assert done["function_references"] == 1, done


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    options = parser.parse_args()
    bindir = os.path.realpath(options.bin)
    module = os.path.join(bindir, "libveskax.so")
    for name in ("axhost", "libveskax.so"):
        if not os.path.exists(os.path.join(bindir, name)):
            print(name + " not built")
            return 1

    scratch = tempfile.mkdtemp(prefix="veskax.")
    home = os.path.join(scratch, "home")
    env = dict(os.environ, VESK_HOME=home,
               VESK_MACHINE_ROOT=os.path.join(scratch, "machine"))
    try:
        check_registration(bindir, env, module)
        check_refused_page(bindir, env)
        have_helper = os.path.exists(os.path.join(bindir, "veskhost"))
        if not have_helper:
            testneeds.left_out("the helper steps", "veskhost is not built")
        if have_helper:
            check_allowed_page(bindir, env)
        check_unregistration(bindir, env, module)
        # Created by ProgID: gone with the registration.
        code, events = run(bindir, env, "--scenario")
        assert code == 1 and find(events, "create")["hr"] != 0, events
        status = testneeds.outcome()
        if status == 0:
            print("OK")
        return status
    finally:
        for pid in helpers(bindir, home):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except AssertionError as e:
        print("FAILED:", e)
        sys.exit(1)
