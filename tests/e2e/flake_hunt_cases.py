#!/usr/bin/env python3
"""tools/flake-hunt.sh as a developer runs it, on a suite of its own.

Each case gives the hunt a build folder whose CTestTestfile.cmake holds a
small suite, and holds its processors to one that this process may use:
  - ctrl_c: Ctrl-C (SIGINT to the hunt's process group, as a terminal sends
    it) in the middle of a run ends the hunt with status 130, and with it
    every process the suite started: the test and what the test left
    running past its own parent (as a case's browser or program outlives
    the case's script when the script is ended first);
  - ctrl_c_case_folders: the same where the test is a table of cases: the
    case's folder goes with it;
  - failed: a run whose test fails ends with status 1 and names the test.

Usage: flake_hunt_cases.py BINARY [CASE...] | --list
BINARY is not used (the hunt runs its own suite). Standard library only.
"""

import os
import shutil
import signal
import sys
import time

import casemain
from casemain import check

HUNT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "flake-hunt.sh")


def suite(folder, tests):
    """A build folder whose suite is tests: {name: shell script}."""
    build = os.path.join(folder, "build")
    os.mkdir(build)
    with open(os.path.join(build, "CTestTestfile.cmake"), "w") as f:
        for name, text in tests.items():
            script = os.path.join(folder, name + ".sh")
            with open(script, "w") as s:
                s.write(text)
            f.write('add_test(%s "/bin/sh" "%s")\n' % (name, script))
    return build


def hunt_env(build):
    env = dict(os.environ)
    # the logs of the hunt go into the case's folder, which goes with it
    env.update(FLAKE_BUILD=build, FLAKE_CPUS=str(min(os.sched_getaffinity(0))), FLAKE_JOBS="1",
               TMPDIR=os.path.dirname(build))
    return env


def runs(pid):
    """Whether process pid runs (a zombie runs no more)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def needs_tools():
    return all(shutil.which(t) for t in ("ctest", "taskset", "setsid")) and os.path.isdir("/proc")


def ctrl_c(folder):
    if not needs_tools():
        return casemain.SKIP
    left = os.path.join(folder, "left.pid")
    # The test starts a process that outlives the subshell that started it,
    # then waits; the hunt is stopped once that process runs.
    build = suite(folder, {"leaves": "(sleep 600 & echo $! > %s.new && mv %s.new %s)\nsleep 600\n"
                           % (left, left, left)})
    ran = casemain.run(["bash", HUNT, "1"], folder, env=hunt_env(build), preexec_fn=os.setsid,
                       steps=[(lambda out: os.path.exists(left),
                               lambda p, out: os.killpg(p.pid, signal.SIGINT))])
    check(ran.status == 130, "the hunt's status %d, output %r" % (ran.status, ran.out[-300:]))
    with open(left) as f:
        pid = int(f.read())
    # The group's end is sent before the hunt ends; the kernel may take a
    # moment to deliver it (a hang detector, not a measure).
    deadline = time.monotonic() + casemain.HANG_S
    while runs(pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    alive = runs(pid)
    if alive:
        os.kill(pid, signal.SIGKILL)
    check(not alive, "the process the test left running still runs after the hunt ended")


def ctrl_c_case_folders(folder):
    """Ctrl-C in a run whose test is a table of cases (casemain): the case's
    folder goes with the hunt, and so does the program the case runs."""
    if not needs_tools():
        return casemain.SKIP
    mark = os.path.join(folder, "case-folder")
    with open(os.path.join(folder, "cases.py"), "w") as f:
        f.write("import os, sys\n"
                "sys.path.insert(0, %r)\n"
                "import casemain\n"
                "def long(folder):\n"
                "    with open(%r, 'w') as f:\n"
                "        f.write(folder)\n"
                "    os.rename(%r, %r)\n"
                "    casemain.run(['sleep', '600'], folder)\n"
                "CASES = {'long': long}\n"
                "sys.exit(casemain.main(sys.argv, globals(), 'qv-hunt-case-'))\n"
                % (os.path.dirname(os.path.abspath(__file__)), mark + ".new", mark + ".new", mark))
    build = suite(folder, {"cases": "exec %s %s x\n" % (sys.executable, os.path.join(folder, "cases.py"))})
    ran = casemain.run(["bash", HUNT, "1"], folder, env=hunt_env(build), preexec_fn=os.setsid,
                       steps=[(lambda out: os.path.exists(mark),
                               lambda p, out: os.killpg(p.pid, signal.SIGINT))])
    check(ran.status == 130, "the hunt's status %d, output %r" % (ran.status, ran.out[-300:]))
    with open(mark) as f:
        case_folder = f.read()
    # A hang detector, not a measure: the case removes its folder as it ends.
    deadline = time.monotonic() + casemain.HANG_S
    while os.path.exists(case_folder) and time.monotonic() < deadline:
        time.sleep(0.05)
    check(not os.path.exists(case_folder), "the case's folder is left after the hunt ended")


def failed(folder):
    if not needs_tools():
        return casemain.SKIP
    build = suite(folder, {"passes": "exit 0\n", "fails": "echo the reason; exit 3\n"})
    ran = casemain.run(["bash", HUNT, "2"], folder, env=hunt_env(build))
    out = ran.out.decode()
    check(ran.status == 1, "the hunt's status %d, output %r" % (ran.status, out[-400:]))
    check("1 test(s) failed at least once:" in out and "fails" in out and "failed in 2 of 2 runs" in out
          and "the reason" in out and "passes " not in out, "the hunt's output %r" % out[-600:])


CASES = {"ctrl_c": ctrl_c, "ctrl_c_case_folders": ctrl_c_case_folders, "failed": failed}


if __name__ == "__main__":
    sys.exit(casemain.main(sys.argv, globals(), "qv-hunt-"))
