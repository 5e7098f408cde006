"""The client of the test tools' --jobs mode (platform/testing/job_lines.h): one process
of a tool answers many runs, each a line of tab-separated arguments answered
by the run's output, a line break and an "exit N" line."""
import os
import subprocess
import tempfile


class JobTool:
    """One tool in its --jobs mode, started on the first run with |env| (the
    environment by default); |jobs_args| start the mode."""

    def __init__(self, path, env=None, jobs_args=("--jobs",)):
        self.path = path
        self.env = env
        self.jobs_args = list(jobs_args)
        self.proc = None
        self.err = None

    def run(self, argv):
        """(standard output, exit status, standard error) of the run of |argv|."""
        if self.proc is None:
            # The tool's standard error; read with pread, so that the offset
            # the tool writes at, shared with this file, stays at the end.
            self.err = tempfile.TemporaryFile()
            self.proc = subprocess.Popen([self.path] + self.jobs_args, env=self.env,
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=self.err, text=True)
        fields = [str(a) for a in argv]
        if any("\t" in f or "\n" in f for f in fields):
            raise ValueError("a --jobs argument holds a tab or a line break: %r" % fields)
        start = os.fstat(self.err.fileno()).st_size
        self.proc.stdin.write("\t".join(fields) + "\n")
        self.proc.stdin.flush()
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                status = self.proc.wait()
                raise AssertionError("%s ended (status %s) during %s: %s" % (
                    self.path, status, " ".join(fields), self.errors(start)))
            if line.startswith("exit ") and lines and lines[-1].endswith("\n"):
                output = "".join(lines)[:-1]
                return output, int(line.split()[1]), self.errors(start)
            lines.append(line)

    def errors(self, start):
        """What the tool wrote to standard error from |start| on."""
        size = os.fstat(self.err.fileno()).st_size
        return os.pread(self.err.fileno(), size - start, start).decode(errors="replace")

    def close(self):
        """Ends the process; raises when it did not exit cleanly (a leak or
        another checker's report at exit)."""
        if self.proc is None:
            return
        self.proc.stdin.close()
        status = self.proc.wait()
        report = self.errors(0)
        self.err.close()
        self.proc = None
        if status != 0:
            raise AssertionError("%s --jobs exited with %d: %s" % (self.path, status,
                                                                  report[-4000:]))
