"""The command line of a table of cases: `SCRIPT BINARY [CASE...]` runs the
cases (all when none is named), each in a fresh temporary folder, and prints
"ok", "skip" or "FAIL" with the reason; `SCRIPT --list` prints their names.
The script's globals hold CASES (name: function of the folder), Fail and
its __doc__; BINARY is set there. A case fails by raising Fail and is
skipped by returning SKIP. Exit
status 0, 1 on a failure, 77 when every case chosen was skipped."""

import os
import sys
import tempfile

SKIP = 77


def run(argv, script, prefix):
    cases, doc, fail_type = script["CASES"], script["__doc__"], script["Fail"]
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
            except fail_type as e:
                failed += 1
                print("FAIL %s: %s" % (name, e))
    if failed:
        return 1
    return SKIP if skipped == len(names) else 0
