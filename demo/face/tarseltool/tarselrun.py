"""Running tarseltool from the check scripts, and the text files they hand it."""

import subprocess
import sys


def run(tool, *args, stdin=None):
    """The tool's output for args (each turned into a string) and stdin; a
    failing run ends the script with the tool's errors."""
    done = subprocess.run([tool] + [str(a) for a in args], capture_output=True, text=True, input=stdin)
    if done.returncode != 0:
        sys.exit("tarseltool %s failed: %s" % (" ".join(str(a) for a in args), done.stderr))
    return done.stdout


def write(path, text):
    """Writes text to path and returns path."""
    with open(path, "w") as out:
        out.write(text)
    return path
