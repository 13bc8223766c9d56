#!/usr/bin/env python3
"""qvtrace watch on runs of the simulated board while they go on.

Each case runs the real program in a fresh folder with a trace at the
bench's pace (pace=realtime), its keys from a regular file, and qvtrace
watch on the trace at the same time, started before the trace exists:
  - live: the live JSON, put in place once a second, shows the run going
    (running, its counts growing); the key P shows in it (an injected error
    found on PKG_OUT0) while the run goes on, at most 2 s of the run's own
    clock after the item that carried it; the live page loaded twice in
    headless chromium a few seconds apart shows more items the second time
    (skipped without chromium); once the program ends, watch prints the
    final report and exits as qvtrace report of the finished file does,
    its text, JSON and page the same;
  - ctrl_c: Ctrl-C (SIGINT) while the run goes on gives the report so far,
    the run marked running (neither interrupted nor cut), status 1;
  - cut: a recording whose writer was killed inside a gzip member, no
    longer growing: after its 10 s without growth the watch ends it, says so
    on stderr, and reports it cut short as qvtrace report does;
  - killed: the program killed with SIGKILL while watched: the watch ends
    that file 10 s after it stopped growing, the run reported interrupted
    or cut, never running.

Usage: watch_cases.py BINARY [CASE...] | --list
BINARY is the program; qvtrace is beside it. Standard library only.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

import casemain
from casemain import Fail, check

ESC = "\x1b"
SKIP = casemain.SKIP
BINARY = None
# Passes of the traffic loop: one key each, some 110 a second at this pace.
KEYS = "z" * 330 + "p" + "z" * 330 + ESC


def qvtrace():
    exe = os.path.join(os.path.dirname(BINARY), "qvtrace" + (".exe" if BINARY.endswith(".exe") else ""))
    check(os.path.exists(exe), "no qvtrace beside %s" % BINARY)
    return exe


def setup(folder, pace="realtime"):
    with open(os.path.join(folder, "quelvintinout.ini"), "w") as f:
        f.write("ADR_PKG=0x10\nADR_FIFO=0x40\nPKG_ENABLE=1\nFIFO_ENABLE=1\nCHN=0\n")
    with open(os.path.join(folder, "boardsim.ini"), "w") as f:
        f.write("pace=%s\ntrace=rec.txt\n" % pace)


class Watch:
    """qvtrace watch started in folder, its output into files."""

    def __init__(self, folder, *argv):
        self.folder = folder
        self.out = open(os.path.join(folder, "watch.out"), "wb")
        self.err = open(os.path.join(folder, "watch.err"), "wb")
        self.p = subprocess.Popen([qvtrace(), "watch", *argv], cwd=folder, stdin=subprocess.DEVNULL,
                                  stdout=self.out, stderr=self.err)

    def wait(self):
        """Its status, its stdout and its stderr once it ends (a hang
        detector bounds the wait)."""
        try:
            status = self.p.wait(timeout=casemain.HANG_S)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
            raise Fail("qvtrace watch did not end within %d s (a hang)" % casemain.HANG_S)
        self.out.close()
        self.err.close()
        with open(self.out.name, "rb") as f:
            out = f.read().decode()
        with open(self.err.name, "rb") as f:
            err = f.read().decode()
        return status, out, err


def live_json(folder):
    """The live JSON as it is now, or None: it is put in place whole."""
    try:
        with open(os.path.join(folder, "live.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


class Sampler(threading.Thread):
    """Reads the live JSON every 0.2 s while the program runs."""

    def __init__(self, folder):
        super().__init__(daemon=True)
        self.folder = folder
        self.samples = []  # (host time, recording)
        self.stop = threading.Event()

    def run(self):
        while not self.stop.wait(0.2):
            d = live_json(self.folder)
            if d and d["recordings"]:
                self.samples.append((time.monotonic(), d["recordings"][0]))


def stream(rec, name):
    return next(s for s in rec["streams"] if s["name"] == name)


def report(folder, name, *extra):
    return casemain.run([qvtrace(), "report", name, *extra], folder)


def same_as_report(folder, status, out, json_name=None, html_name=None):
    """watch's final text (and JSON, page) are qvtrace report's of the file."""
    extra = []
    if json_name:
        extra += ["--json", "rep.json"]
    if html_name:
        extra += ["--html", "rep.html"]
    r = report(folder, "rec.txt", *extra)
    check(status == r.status, "watch's status %d, report's %d" % (status, r.status))
    check(out == r.out.decode(), "watch's final text differs from report's:\n%s\n---\n%s" % (out, r.out.decode()))
    for mine, theirs in ((json_name, "rep.json"), (html_name, "rep.html")):
        if mine:
            with open(os.path.join(folder, mine), "rb") as a, open(os.path.join(folder, theirs), "rb") as b:
                check(a.read() == b.read(), "watch's final %s differs from report's" % mine)


def chromium_count(folder, page):
    """PKG_OUT0's items received on the page as headless chromium loads it."""
    exe = shutil.which("chromium")
    p = subprocess.run([exe, "--headless", "--no-sandbox", "--disable-gpu", "--dump-dom",
                        "file://" + os.path.join(folder, page)], cwd=folder, capture_output=True,
                       timeout=casemain.HANG_S)
    check(p.returncode == 0, "chromium --dump-dom: status %d" % p.returncode)
    m = re.search(r'data-rec="0" data-key="streams\.PKG_OUT0\.received" data-value="(\d+)"', p.stdout.decode())
    check(m, "the page holds no PKG_OUT0 received")
    return int(m.group(1))


def live(folder):
    setup(folder)
    w = Watch(folder, "rec.txt", "--json", "live.json", "--html", "live.html")
    sampler = Sampler(folder)
    sampler.start()
    pages = []

    def load_pages():
        # Twice, a few seconds apart, while the run goes on.
        for at in (2.0, 4.5):
            while time.monotonic() - t0 < at:
                time.sleep(0.1)
            if os.path.exists(os.path.join(folder, "live.html")):
                shutil.copy(os.path.join(folder, "live.html"), os.path.join(folder, "load.html"))
                pages.append(chromium_count(folder, "load.html"))

    loader = threading.Thread(target=load_pages, daemon=True) if shutil.which("chromium") else None
    t0 = time.monotonic()
    if loader:
        loader.start()
    p = casemain.run([BINARY], folder, KEYS)
    check(p.status == 255, "the program's status %d" % p.status)
    sampler.stop.set()
    sampler.join()
    if loader:
        loader.join(casemain.HANG_S)
    status, out, err = w.wait()
    check(err == "", "watch wrote on stderr: %r" % err)
    same_as_report(folder, status, out, "live.json", "live.html")

    running = [r for _, r in sampler.samples if r["running"]]
    check(len(running) >= 3, "the live JSON showed the run going %d times" % len(running))
    counts = [stream(r, "PKG_OUT0")["received"] for r in running]
    check(counts == sorted(counts) and counts[-1] > counts[0], "PKG_OUT0's count did not grow: %s" % counts)
    # The key: the injected error, found, in the run's own time.
    final = json.load(open(os.path.join(folder, "live.json")))["recordings"][0]
    inj = stream(final, "PKG_OUT0")["link"]["injected_errors"]
    check(len(inj) == 1 and inj[0]["fate"] == "found", "the final report's injected errors: %s" % inj)
    key_ns = inj[0]["ns"]
    seen = [(t, r) for t, r in sampler.samples if stream(r, "PKG_OUT0")["link"]["injected"] >= 1]
    check(seen and seen[0][1]["running"], "the key never showed while the run went on")
    t, r = seen[0]
    behind = (r["end_ns"] - r["start_ns"] - key_ns) / 1e9
    check(behind <= 2.0, "the key showed %.3f s of the run after its item" % behind)
    print("key shown %.3f s of the run after its item, %.3f s after it on the host" %
          (behind, t - t0 - key_ns / 1e9))
    if loader:
        check(len(pages) == 2 and pages[1] > pages[0], "the page's PKG_OUT0 received: %s" % pages)
        print("the page twice: PKG_OUT0 received %d, then %d" % tuple(pages))


def ctrl_c(folder):
    setup(folder)
    w = Watch(folder, "rec.txt", "--json", "live.json")

    def interrupt(_p, out):
        # Once the live JSON shows the traffic, Ctrl-C to the watch.
        deadline = time.monotonic() + casemain.HANG_S
        while time.monotonic() < deadline:
            d = live_json(folder)
            if d and d["recordings"] and stream(d["recordings"][0], "PKG_OUT0")["received"] > 0:
                w.p.send_signal(signal.SIGINT)
                return
            time.sleep(0.1)

    state = {}
    runner = threading.Thread(target=lambda: state.update(p=casemain.run([BINARY], folder, KEYS)), daemon=True)
    runner.start()
    interrupt(None, b"")
    status, out, err = w.wait()
    runner.join(casemain.HANG_S)
    check(status == 1, "watch's status after Ctrl-C %d" % status)
    check("running" in out, "the report so far does not say running:\n%s" % out)
    check("interrupted" not in out and "cut short" not in out, "a running run reported interrupted or cut")
    rec = json.load(open(os.path.join(folder, "live.json")))["recordings"][0]
    check(rec["running"] and not rec["interrupted"] and not rec["cut"], "the JSON: running %s interrupted %s cut %s"
          % (rec["running"], rec["interrupted"], rec["cut"]))


def ended_for_good(err):
    check(re.search(r"rec\.txt: has not grown for 10 s: taken as it is", err), "stderr: %r" % err)


def cut(folder):
    setup(folder, pace="free")
    p = casemain.run([BINARY], folder, "z" * 200 + ESC)
    check(p.status == 255, "the program's status %d" % p.status)
    path = os.path.join(folder, "rec.txt")
    data = open(path, "rb").read()
    # Inside a member (its end is past the middle): a write the kill cut.
    with open(path, "wb") as f:
        f.write(data[:len(data) // 2])
    w = Watch(folder, "rec.txt")
    status, out, err = w.wait()
    ended_for_good(err)
    check(re.search(r"the recording is cut short after line \d+", out), "the cut is not named:\n%s" % out)
    same_as_report(folder, status, out)


def killed(folder):
    setup(folder)
    w = Watch(folder, "rec.txt")

    def kill(proc, out):
        proc.kill()

    # Killed once the traffic has run a while: its statistics lines show.
    p = casemain.run([BINARY], folder, KEYS, steps=[(lambda out: out.count(b"Chan0:") >= 100, kill)])
    check(p.status == -signal.SIGKILL, "the program's status %d" % p.status)
    status, out, err = w.wait()
    ended_for_good(err)
    check(status == 1, "watch's status %d" % status)
    check(re.search(r"the run was interrupted at|the recording is cut short after line", out),
          "neither interrupted nor cut:\n%s" % out)
    check("running" not in out, "a run killed is reported running")
    same_as_report(folder, status, out)


CASES = {
    "live": live,
    "ctrl_c": ctrl_c,
    "cut": cut,
    "killed": killed,
}

if __name__ == "__main__":
    sys.exit(casemain.main(sys.argv, globals(), "qv-watch-"))
