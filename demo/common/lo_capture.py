"""Captures of the UDP on lo by tcpdump, cut down to a call's own ports,
and the fields of a capture's packets as tshark reads them."""
import os
import signal
import subprocess
import time

import testneeds

# How long a reader of a capture may take before the check gives up on it.
TOOL_SECONDS = 120


def tshark(pcap, args, fields):
    cmd = ["tshark", "-n", "-r", pcap, "-T", "fields", "-E", "occurrence=a", "-E", "separator=\t"]
    cmd += args
    for f in fields:
        cmd += ["-e", f]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True,
                         timeout=TOOL_SECONDS).stdout
    return [dict(zip(fields, line.split("\t"))) for line in out.splitlines()]


def lo_capture_available(part="the capture checks"):
    """True when tcpdump can capture on lo; otherwise |part| of the check is
    left out (testneeds.left_out), with tcpdump's own reason, and False."""
    if not testneeds.have_tools(part, "tcpdump"):
        return False
    probe = subprocess.Popen(["tcpdump", "-i", "lo", "-c", "1", "-w", os.devnull],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    time.sleep(0.5)
    if probe.poll() is None:
        probe.kill()
        probe.communicate()
        return True
    _, err = probe.communicate()
    if probe.returncode == 0:  # it caught its one packet already
        return True
    testneeds.left_out(part, "tcpdump cannot capture on lo (status %d): %s"
                       % (probe.returncode, err.strip()))
    return False


def start_capture(pcap):
    """tcpdump writing the UDP of 127.0.0.1 on lo into |pcap|."""
    dump = subprocess.Popen(["tcpdump", "-i", "lo", "-U", "-w", pcap, "udp and host 127.0.0.1"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    return dump


def stop_capture(dump):
    time.sleep(1.0)
    dump.send_signal(signal.SIGINT)
    dump.wait(timeout=10)


def keep_ports(pcap, ports):
    """Cuts |pcap| down to the UDP packets to or from |ports|: the call's own,
    since other programs (other checks among them) may use lo meanwhile."""
    expr = "udp and (" + " or ".join(f"port {p}" for p in sorted(set(ports))) + ")"
    own = pcap + ".own"
    subprocess.run(["tcpdump", "-r", pcap, "-w", own, expr], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TOOL_SECONDS)
    os.replace(own, pcap)


def tshark_fields(pcap, decodes, fields):
    cmd = ["tshark", "-r", pcap, "-T", "fields", "-E", "occurrence=a",
           "-E", "separator=\t"]
    for d in decodes:
        cmd += ["-d", d]
    for f in fields:
        cmd += ["-e", f]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        cells = line.split("\t")
        rows.append({f: cells[i] if i < len(cells) else ""
                     for i, f in enumerate(fields)})
    return rows
