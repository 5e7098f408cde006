"""A voice call over the virtual sound devices: the speech that espeak-ng
and sox make for it, the fixture of its microphone and speaker, a run of
the call's tool bounded in time and the numbers of its summary."""
import json
import os
import re
import shutil
import subprocess

from lo_capture import TOOL_SECONDS

RATE = 48000


def run_bounded(cmd, seconds):
    """Runs |cmd| with its output captured for at most |seconds|. A program
    that is still running then is taken to hang: its threads' stacks (from
    gdb, when installed) are printed, it is killed and None is returned, so
    that the check names the hang instead of running into the test's own
    time limit without a word."""
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        out, err = proc.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        print(f"HANG: {os.path.basename(cmd[0])} still runs after {seconds} s "
              f"(load {os.getloadavg()[0]:.1f})", flush=True)
        if shutil.which("gdb"):
            stacks = subprocess.run(["gdb", "-p", str(proc.pid), "-batch", "-ex",
                                     "thread apply all bt"], capture_output=True, text=True,
                                    timeout=120)
            print(stacks.stdout[-20000:], flush=True)
        proc.kill()
        proc.communicate()
        return None
    return subprocess.CompletedProcess(cmd, proc.returncode, out, err)


def fixture(folder, speech, out):
    endpoint = {"period_ms": 10, "buffer_ms": 10, "latency_ms": 0, "rate": RATE}
    spk = dict(endpoint, id="spk", name="Speakers", flow="render", channels=2,
               sink={"type": "wav", "path": out})
    mic = dict(endpoint, id="mic", name="Microphone", flow="capture", channels=1,
               source={"type": "wav", "path": speech, "loop": False})
    path = os.path.join(folder, "call.json")
    with open(path, "w") as f:
        json.dump({"endpoints": [spk, mic]}, f)
    return path


def make_speech(folder, text):
    """espeak-ng speaks |text|; sox makes it 48 kHz mono at -6 dB."""
    raw = os.path.join(folder, "raw.wav")
    speech = os.path.join(folder, "speech.wav")
    subprocess.run(["espeak-ng", "-v", "en", "-s", "150", "-w", raw, text], check=True,
                   timeout=TOOL_SECONDS)
    subprocess.run(["sox", raw, "-r", str(RATE), "-b", "16", "-c", "1", speech, "gain", "-6"],
                   check=True, timeout=TOOL_SECONDS)
    return speech


def summary_number(summary, pattern):
    m = re.search(pattern, summary)
    return [int(g) for g in m.groups()] if m else None


def summary_lost(summary):
    """The frames the speaker and the microphone lost, by the tool's
    "lost frames" line, or None."""
    return summary_number(summary, r"lost frames: speaker (\d+), microphone (\d+)")


def device_lost_frames(log):
    """The frames each virtual device lost, by its id, from the devices'
    stop lines in |log|: the speaker's played as silence for want of audio,
    the microphone's dropped unread."""
    return {m.group(1): int(m.group(2)) for m in
            re.finditer(r'"(\w+)" stops at \d+ ns monotonic, (\d+) frames', log)}


def lost_periods(lost, period_frames=RATE // 100):
    """The device periods that |lost| (frames, one count per device) spans."""
    return sum(-(-n // period_frames) for n in lost)
