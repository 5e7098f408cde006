"""Runs sessiondemo and checks what it prints: the sessions' state lines,
every transport readable and writable ALL, and monitor updates that come on
the signalling thread about every 250 ms."""

import re
import subprocess
import sys


def main():
    proc = subprocess.run([sys.argv[1], "8"], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=50)
    out = proc.stdout
    failures = []

    def expect(cond, what):
        if not cond:
            failures.append(what)

    expect(proc.returncode == 0, "exit code %d" % proc.returncode)
    expect("demo passed" in out, "demo passed")
    expect("Session:s1 Old state:STATE_SENTACCEPT New state:STATE_INPROGRESS "
           "Type:urn:vesk:demo:call Transport:" in out,
           "responder's state line")
    expect("Session:s1 Old state:STATE_RECEIVEDACCEPT New state:"
           "STATE_INPROGRESS Type:" in out, "initiator's state line")
    for role in ("initiator", "responder"):
        for content in ("audio", "video"):
            expect("%s %s transport: readable ALL writable ALL" % (role, content)
                   in out, "%s %s readable and writable" % (role, content))
            expect(re.search(r"%s %s: \d+ candidates handed" % (role, content),
                             out), "%s %s candidates" % (role, content))
        updates = re.findall(
            r"monitor %s rtp update (\d+) \(\+(\d+) ms, thread (\w+)\): "
            r"(\d+) connections" % role, out)
        expect(len(updates) >= 8, "%s: %d monitor updates" % (role, len(updates)))
        gaps = [int(u[1]) for u in updates[1:]]
        expect(all(u[2] == "main" for u in updates),
               "%s: updates on the signalling thread" % role)
        expect(all(int(u[3]) >= 1 for u in updates),
               "%s: connections reported" % role)
        if gaps:
            mean = sum(gaps) / len(gaps)
            # 100 ms asked of one monitor is raised to 250 ms.
            expect(200 <= mean <= 400 and min(gaps) >= 150,
                   "%s: update period %s" % (role, gaps))
    expect(re.search(r"^  best .* readable writable", out, re.M),
           "a readable and writable best connection")
    if failures:
        sys.stdout.write(out)
        for f in failures:
            print("FAILED:", f)
        return 1
    print("sessiondemo: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
