#!/usr/bin/env python3
"""The plugin module in the test browser with the real helper.

Drives bin/browserhost with bin/libnpveskweb.so for an allowed page, the
install folder set in the user's registry (a scratch VESK_HOME), and checks
what the page sees: the helper is started and connected, messages go both
ways, the WebSocket connect info admits a WebSocket client, a killed helper
is restarted once, a "kill" request ends it. Then the bad inputs.

Exit code 77 (skipped) when the helper executable is not built, or when a
step was left out (the WebSocket step without node, the kill step while
other helpers of the user run and the browser cannot have a PID namespace
of its own: without root or unshare).
"""

import argparse
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "demo", "common"))
import testneeds  # noqa: E402

PAGE = "https://meet.orvane.test/call"
PRODUCT_KEY = "Software\\Orvane\\Orvane Vesk Plugin"
WAIT = 60.0  # generous: a loaded machine under the sanitizers


def private_pid_prefix():
    """The command prefix that runs a browser in a PID namespace of its own
    (root, unshare), whose /proc holds only its own processes: a page's kill
    request then ends only the helpers that browser started, not another
    run's on the same machine. Empty where it cannot be had."""
    unshare = shutil.which("unshare")
    if os.geteuid() != 0 or not unshare:
        return []
    prefix = [unshare, "--pid", "--fork", "--mount-proc", "--kill-child"]
    try:
        if subprocess.run(prefix + ["true"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=WAIT).returncode == 0:
            return prefix
    except (OSError, subprocess.TimeoutExpired):
        pass
    return []


class Browser:
    def __init__(self, bindir, home, url=PAGE, extra=()):
        # The machine's registry too: nothing of the caller's leaks in.
        env = dict(os.environ, VESK_HOME=home,
                   VESK_MACHINE_ROOT=os.path.join(home, "machine"))
        args = [os.path.join(bindir, "browserhost"),
                "--plugin", os.path.join(bindir, "libnpveskweb.so"),
                "--url", url,
                "--user-registry-string", PRODUCT_KEY, "install_dir", bindir]
        args += list(extra)
        self.prefix = private_pid_prefix()
        self.proc = subprocess.Popen(self.prefix + args, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env,
                                     text=True, bufsize=1)
        self.events = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            try:
                self.events.put(json.loads(line))
            except ValueError:
                self.events.put({"event": "garbage", "text": line})
        self.events.put(None)

    def command(self, *parts):
        self.proc.stdin.write(json.dumps(list(parts)) + "\n")
        self.proc.stdin.flush()

    def wait(self, predicate, what, timeout=WAIT):
        deadline = time.time() + timeout
        while True:
            left = deadline - time.time()
            if left <= 0:
                raise AssertionError("timed out waiting for " + what +
                                     "; seen: " + json.dumps(self.seen[-12:]))
            try:
                event = self.events.get(timeout=left)
            except queue.Empty:
                continue
            if event is None:
                raise AssertionError("browser ended while waiting for " + what)
            self.seen.append(event)
            if predicate(event):
                return event

    def result(self, verb, timeout=WAIT):
        return self.wait(lambda e: e.get("event") == verb, verb, timeout)

    def page_message(self, method, timeout=WAIT):
        def is_it(event):
            if event.get("event") != "message":
                return False
            try:
                return json.loads(event["data"])[0] == method
            except (ValueError, IndexError, KeyError, TypeError):
                return False
        return self.wait(is_it, "page message " + method, timeout)

    def close(self):
        if self.proc.poll() is None:
            try:
                self.command("quit")
                self.proc.stdin.close()
            except (BrokenPipeError, ValueError):
                pass
            try:
                self.proc.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode


def helpers(bindir, home=None):
    """Pids of helper processes started from |bindir| (with |home|)."""
    exe = os.path.realpath(os.path.join(bindir, "veskhost"))
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            if os.path.realpath("/proc/%s/exe" % name) != exe:
                continue
            if home is not None:
                with open("/proc/%s/environ" % name, "rb") as f:
                    env = f.read().split(b"\0")
                if ("VESK_HOME=" + home).encode() not in env:
                    continue
        except OSError:
            continue
        found.append(int(name))
    return found


def all_helpers():
    """Every running helper of this user, whatever its folder."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            if os.path.basename(os.readlink("/proc/%s/exe" % name)) == \
                    "veskhost" and os.stat("/proc/" + name).st_uid == \
                    os.getuid():
                found.append(int(name))
        except OSError:
            continue
    return found


def websocket_round_trip(info):
    """A WebSocket client (Node's own) authorises with the info and pings."""
    node = shutil.which("node")
    port, cookie = info.split(":", 1)
    script = """
const ws = new WebSocket('ws://127.0.0.1:%s/', {headers: {Origin: 'https://a.example'}});
const got = [];
const timer = setTimeout(() => { console.log('TIMEOUT ' + got); process.exit(1); }, 30000);
ws.onopen = () => ws.send(JSON.stringify(['auth', %s]));
ws.onmessage = (e) => {
  got.push(e.data);
  const m = JSON.parse(e.data);
  if (m[0] === 'o-ready') ws.send(JSON.stringify(['ping']));
  if (m[0] === 'pong') { clearTimeout(timer); console.log('OK'); ws.close(); process.exit(0); }
};
ws.onerror = (e) => { console.log('ERROR ' + e.message); process.exit(1); };
""" % (port, json.dumps(cookie))
    out = subprocess.run([node, "--experimental-websocket", "-e", script],
                         capture_output=True, text=True, timeout=WAIT)
    assert "OK" in out.stdout, ("the helper's WebSocket server: " +
                                out.stdout + out.stderr)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--no-websocket", action="store_true",
                        help="leave out the WebSocket client step")
    options = parser.parse_args()
    bindir = os.path.realpath(options.bin)
    for name in ("browserhost", "libnpveskweb.so", "veskhost"):
        if not os.path.exists(os.path.join(bindir, name)):
            testneeds.skip(name + " is not built")
    websocket = not options.no_websocket and testneeds.have_tools("the WebSocket step", "node")

    home = tempfile.mkdtemp(prefix="npveskweb.")
    browser = None
    try:
        browser = Browser(bindir, home)
        assert browser.result("new")["result"] == 0
        browser.command("get", "version")
        assert browser.result("get")["value"] == "3.3.3.8675"

        # The callback starts the channel, which starts the helper.
        browser.command("set", "onmessage", {"callback": "cb"})
        assert browser.result("set")["ok"]
        first = browser.page_message("o-connect")
        assert "step" in json.loads(first["data"])[1], first
        browser.page_message("o-ready")
        pids = helpers(bindir, home)
        assert len(pids) == 1, pids

        browser.command("invoke", "send", json.dumps(["ping"]))
        assert browser.result("invoke")["ok"]
        browser.page_message("pong")

        browser.command("get", "wsconnectinfo")
        info = browser.result("get")["value"]
        assert re.fullmatch(r"[0-9]+:.{16}", info), info
        if websocket:
            websocket_round_trip(info)

        # Bad input from the page is refused, and the page goes on.
        for prop, value in (("onmessage", 5), ("onerror", None),
                            ("onmessageglobal", True), ("version", "x")):
            browser.command("set", prop, value)
            assert not browser.result("set")["ok"], prop
        browser.command("invoke", "wsconnectfailed", "not a port")
        assert not browser.result("invoke")["ok"]
        browser.command("invoke", "send")
        assert not browser.result("invoke")["ok"]

        # The greeting puts the channel into its running state.
        browser.command("invoke", "send", json.dumps(["vn", 2, {}]))
        assert browser.result("invoke")["ok"]
        browser.page_message("vn")

        # A helper that dies while running: the page is told, and the
        # channel starts one new helper.
        os.kill(pids[0], signal.SIGKILL)
        browser.page_message("o-dead")
        browser.page_message("o-ready")
        pids = helpers(bindir, home)
        assert len(pids) == 1, pids

        # The page's kill request ends every helper of this user; on a
        # machine where other helpers run, the step would end them too,
        # unless the browser sees only its own processes.
        others = [p for p in all_helpers() if p not in pids]
        if others and not browser.prefix:
            testneeds.left_out("the kill step", "other helpers of this user run: %s" % others)
        else:
            browser.command("invoke", "send", json.dumps(["kill", True]))
            browser.page_message("o-dead")
            browser.page_message("o-killed")
            deadline = time.time() + WAIT
            while helpers(bindir, home) and time.time() < deadline:
                time.sleep(0.2)
            assert not helpers(bindir, home)

        browser.command("stats")
        stats = browser.result("stats")
        assert stats["allocations"] == 0, stats
        assert stats["script_errors"] == 0, stats
        assert browser.close() == 0
        browser = None

        # A page on a host that is not allowed gets no instance.
        browser = Browser(bindir, home, url="https://evilmeet.orvane.test.example/")
        assert browser.result("new")["result"] == 10
        assert browser.close() == 0
        browser = None
        status = testneeds.outcome()
        if status == 0:
            print("OK")
        return status
    finally:
        if browser:
            browser.close()
        # Helpers this test started and left behind.
        for pid in helpers(bindir, home):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except AssertionError as e:
        print("FAILED:", e)
        sys.exit(1)
