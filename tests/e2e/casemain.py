"""How the end-to-end scripts run a program, and the command line of a table
of cases.

run() is the one way a script starts the program (or qvtrace, or any other
program of a case): in the case's folder, with its keys in a regular file as
standard input, so that every key is there at the program's first look
however loaded the machine is, and with a bounded wait that is only a hang
detector (HANG_S, far beyond any run of a case on a busy machine). Where a
case needs something at a point of the run (a key during the link wait, a
signal once the traffic shows), it names the point by the program's output,
never by a time: run(..., steps=[(until, action)]) takes the keys from a pipe
that holds the first keys before the program starts, and does each action
once until(output so far) holds. A terminal case drives the program on a
pseudo-terminal through Terminal, with the same hang detector. Every failure
is a Fail.

main(): `SCRIPT BINARY [CASE...]` runs the cases (all when none is named),
each in a fresh temporary folder, and prints "ok", "skip" or "FAIL" with the
reason; `SCRIPT --list` prints their names. The script's globals hold CASES
(name: function of the folder) and its __doc__; BINARY is set there. A case
fails by raising Fail and is skipped by returning SKIP. Exit status 0, 1 on a
failure, 77 when every case chosen was skipped."""

import dataclasses
import fcntl
import os
import resource
import select
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
# A hang detector, not a measure: a run of a case takes a few seconds on a
# quiet machine and some ten times that on one whose every processor is
# busy; no working run comes near this.
HANG_S = 180


class Fail(Exception):
    pass


def check(ok, what):
    if not ok:
        raise Fail(what)


@dataclasses.dataclass
class Ran:
    status: int          # the exit status, or minus the signal that ended it
    out: bytes
    err: bytes


def _keyfile(keys):
    """An unnamed regular file that holds keys, at its start."""
    f = tempfile.TemporaryFile()
    f.write(_as_bytes(keys))
    f.seek(0)
    return f


def _named(argv):
    """The command line as a message names it."""
    return " ".join(os.path.basename(a) if i == 0 else a for i, a in enumerate(argv))[:200]


def _as_bytes(keys):
    return keys.encode("latin-1") if isinstance(keys, str) else keys


def run(argv, folder, keys=b"", steps=(), env=None, preexec_fn=None, hang_s=HANG_S):
    """Runs argv in folder to its end: Ran(status, out, err).

    keys: the bytes (or latin-1 text) of standard input, a regular file.
    steps: [(until, action)], done in order: once until(output so far) holds,
    action is written to standard input when it is bytes or text, or called
    with (process, output so far) when it is a function; standard input is
    then a pipe that holds keys before the start and ends after the last
    step. A step that never comes fails the case when the program ends, as
    a run past hang_s does. env and preexec_fn are Popen's."""
    steps = list(steps)
    pipe_w = None
    if steps:
        r, pipe_w = os.pipe()
        data = _as_bytes(keys)
        check(len(data) < 4096, "the first keys must fit a pipe's buffer at once")
        os.write(pipe_w, data)
        stdin = os.fdopen(r, "rb")
    else:
        stdin = _keyfile(keys)
    try:
        p = subprocess.Popen(argv, cwd=folder, stdin=stdin, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=env, preexec_fn=preexec_fn)
    finally:
        stdin.close()
    out, err = bytearray(), bytearray()
    open_fds = {p.stdout.fileno(): out, p.stderr.fileno(): err}
    deadline = time.monotonic() + hang_s
    try:
        while True:
            while steps and steps[0][0](bytes(out)):
                action = steps.pop(0)[1]
                if callable(action):
                    action(p, bytes(out))
                else:
                    try:
                        os.write(pipe_w, _as_bytes(action))
                    except BrokenPipeError:
                        pass  # the program has ended; its status tells
                if not steps:
                    os.close(pipe_w)
                    pipe_w = None
            if not open_fds:
                break
            left = deadline - time.monotonic()
            if left <= 0:
                p.kill()
                p.wait()
                raise Fail("%s did not end within %d s (a hang); output ends %r"
                           % (_named(argv), hang_s, bytes(out[-300:])))
            for fd in select.select(list(open_fds), [], [], min(left, 1.0))[0]:
                data = os.read(fd, 65536)
                if data:
                    open_fds[fd].extend(data)
                else:
                    del open_fds[fd]
        status = p.wait(timeout=max(deadline - time.monotonic(), 1))
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        raise Fail("%s closed its output but did not end within %d s (a hang)"
                   % (_named(argv), hang_s))
    finally:
        if pipe_w is not None:
            os.close(pipe_w)
        if p.poll() is None:   # the case ends before its program (a signal): the program goes too
            p.kill()
            p.wait()
        p.stdout.close()
        p.stderr.close()
    check(not steps, "the run ended before its output showed the point of a step; output ends %r"
          % bytes(out[-300:]))
    return Ran(status, bytes(out), bytes(err))


# The program as a user starts it from a shell on a terminal: a small shell
# of the helper's own leads a session on the pseudo-terminal whose two ends
# the case gives, and starts argv in folder as a job in a process group of
# its own, in the foreground or in the background (so Ctrl-Z stops it, as it
# does under a real shell); it reports the job's pid and each change of its
# state through a pipe. The case types its keys once the terminal shows the
# point they belong to (pump); every wait is the hang detector HANG_S.

class Terminal:
    def __init__(self, argv, folder, master, slave, foreground=True, stdout=None, reader=None):
        import termios
        self.master, self.slave = master, slave
        self.buf = bytearray()
        self.statuses = []
        env = dict(os.environ)
        # a signal sent from outside is not a fault for the sanitizers to report
        for var in ("ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"):
            env[var] = ":".join(x for x in (env.get(var, ""), "handle_segv=0:handle_sigbus=0:"
                                             "handle_abort=0:handle_sigfpe=0:handle_sigill=0") if x)
        r, w = os.pipe()
        shell = os.fork()
        if shell == 0:
            try:
                for fd in (r, master, reader):   # the shell holds no reader of its own
                    if fd is not None:
                        os.close(fd)
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                job = os.fork()
                if job == 0:
                    os.setpgid(0, 0)
                    if foreground:
                        signal.signal(signal.SIGTTOU, signal.SIG_IGN)
                        os.tcsetpgrp(slave, os.getpgrp())
                        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
                    for sig in (signal.SIGPIPE, signal.SIGXFSZ):   # as a shell leaves them
                        signal.signal(sig, signal.SIG_DFL)
                    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                    os.chdir(folder)
                    os.dup2(slave, 0)
                    os.dup2(stdout if stdout is not None else slave, 1)
                    os.dup2(slave, 2)
                    os.execve(argv[0], argv, env)
                if stdout is not None:
                    os.close(stdout)
                try:
                    os.setpgid(job, job)
                except OSError:
                    pass
                os.write(w, b"%d\n" % job)
                while True:
                    _, st = os.waitpid(job, os.WUNTRACED | os.WCONTINUED)
                    os.write(w, b"%d\n" % st)
                    if os.WIFEXITED(st) or os.WIFSIGNALED(st):
                        break
            finally:
                os._exit(0)
        os.close(w)
        self.shell = shell
        self.reports = os.fdopen(r, "rb", buffering=0)
        self.report_buf = b""
        self.pid = int(self._next_report())

    def _next_report(self, timeout=HANG_S):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.report_buf:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.reports], [], [], left)[0]:
                return None
            data = self.reports.read(64)
            if not data:
                return None
            self.report_buf += data
        line, self.report_buf = self.report_buf.split(b"\n", 1)
        return line

    def text(self):
        return bytes(self.buf).decode("latin-1").replace("\r\n", "\n")

    def pump(self, until, what):
        """Reads the terminal until until(text) holds; fails after HANG_S."""
        deadline = time.monotonic() + HANG_S
        while not until(self.text()):
            if time.monotonic() > deadline:
                raise Fail("pty: %s did not come; output ends %r" % (what, self.text()[-300:]))
            if select.select([self.master], [], [], 0.05)[0]:
                try:
                    self.buf.extend(os.read(self.master, 65536))
                except OSError:
                    pass

    def state(self, want, what):
        """Waits for the job's next change of state: "stopped", "continued" or
        "ended"; returns the wait status. The terminal is read meanwhile."""
        deadline = time.monotonic() + HANG_S
        while time.monotonic() < deadline:
            line = self._next_report(0.05)
            if line is None:
                self.pump(lambda t: True, "")
                if select.select([self.master], [], [], 0)[0]:
                    try:
                        self.buf.extend(os.read(self.master, 65536))
                    except OSError:
                        pass
                continue
            st = int(line)
            got = ("stopped" if os.WIFSTOPPED(st) else "continued" if os.WIFCONTINUED(st)
                   else "ended")
            check(got == want, "pty: the program %s, expected it %s (%s)" % (got, want, what))
            if got == "ended":
                self.drain()
            return st
        raise Fail("pty: the program was not %s within %d s (%s); output ends %r"
                   % (want, HANG_S, what, self.text()[-300:]))

    def drain(self):
        while select.select([self.master], [], [], 0.1)[0]:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                break
            if not data:
                break
            self.buf.extend(data)

    def raw_mode(self, want, what):
        import termios
        deadline = time.monotonic() + HANG_S
        while True:
            lflag = termios.tcgetattr(self.slave)[3]
            raw = not lflag & (termios.ICANON | termios.ECHO)
            if raw == want:
                return
            if time.monotonic() > deadline:
                raise Fail("pty: the terminal is %s key mode (%s)"
                           % ("not in" if want else "still in", what))
            self.pump(lambda t: True, "")
            time.sleep(0.01)

    def passes(self):
        return self.text().count("Chan1:")

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except OSError:
            pass
        try:
            os.waitpid(self.shell, 0)
        except OSError:
            pass
        self.reports.close()


def _ended(signum, frame):
    """A signal that ends the script (the flake hunt's end, a kill) ends it
    as an exit does: each case's folder is removed and its program ended."""
    raise SystemExit(128 + signum)


def main(argv, script, prefix):
    cases, doc = script["CASES"], script["__doc__"]
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, _ended)
    if argv[1:] == ["--list"]:
        print("\n".join(cases))
        return 0
    if len(argv) < 2:
        print(doc, file=sys.stderr)
        return 2
    script["BINARY"] = os.path.abspath(argv[1])
    names = argv[2:] or list(cases)
    failed = skipped = 0
    for name in names:
        with tempfile.TemporaryDirectory(prefix=prefix) as folder:
            try:
                if cases[name](folder) == SKIP:
                    skipped += 1
                    print("skip %s" % name)
                else:
                    print("ok   %s" % name)
            except Fail as e:
                failed += 1
                print("FAIL %s: %s" % (name, e))
    if failed:
        return 1
    return SKIP if skipped == len(names) else 0
