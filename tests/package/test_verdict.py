#!/usr/bin/python3
"""The end of the test command: tools/verdict reads the three stages' logs
and statuses, names each test that failed with a log of its own output,
and sums the stages up in one last line, with status 0 only when all three
passed."""

import os
import subprocess
import sys
import tempfile

SOURCE = sys.argv[1]

SUITE_OK = "100% tests passed, 0 tests failed out of 231\n\nTotal Test time (real) =  64.36 sec\n"
SANITIZED_OK = "100% tests passed, 0 tests failed out of 220\n"
FUZZ_OK = "".join("fuzz_%s: 1200 executions in 60 s (20/s)\n" % t for t in ("gtext", "editor", "program"))

# (name, {stage: (log, status)}, the line, exit status)
CASES = [
    ("all passed", {"tests": (SUITE_OK, 0), "sanitizers": (SANITIZED_OK, 0), "fuzzing": (FUZZ_OK, 0)},
     "tests: 231 passed, 0 failed; sanitizers: 220 passed, 0 failed; fuzzing: 3 targets clean", 0),
    ("failures named and counted",
     {"tests": ("Test project LOGS/build\n    Start 12: ScreenTest.Bar\n"
                "99% tests passed, 3 tests failed out of 231\n\nThe following tests FAILED:\n"
                "\t 12 - ScreenTest.Bar (Failed)\n\t 40 - Starts/Near.Pixels/3 (Failed)\n"
                "\t230 - e2e_exits (Timeout)\n"
                "Errors while running CTest\n", 8),
      "sanitizers": (SANITIZED_OK, 0), "fuzzing": (FUZZ_OK, 0)},
     "failed: ScreenTest.Bar (tests), see LOGS/tests/ScreenTest.Bar.log\n"
     "failed: Starts/Near.Pixels/3 (tests), see LOGS/tests/Starts_Near.Pixels_3.log\n"
     "failed: e2e_exits (tests), see LOGS/tests.log\n"
     "tests: 228 passed, 3 failed; sanitizers: 220 passed, 0 failed; fuzzing: 3 targets clean", 1),
    ("skipped tests are not passed",
     {"tests": ("100% tests passed, 0 tests failed out of 231\n\nThe following tests did not run:\n"
                "\t221 - soak (Skipped)\n\t231 - package (Skipped)\n", 0),
      "sanitizers": (SANITIZED_OK, 0), "fuzzing": (FUZZ_OK, 0)},
     "tests: 229 passed, 0 failed, 2 skipped; sanitizers: 220 passed, 0 failed; fuzzing: 3 targets clean", 0),
    ("a build that failed", {"tests": ("gmake: *** [Makefile:146: all] Error 2\n", 2),
                             "sanitizers": (SANITIZED_OK, 0), "fuzzing": (FUZZ_OK, 0)},
     "tests: did not run, see LOGS/tests.log; sanitizers: 220 passed, 0 failed; fuzzing: 3 targets clean", 1),
    ("a fuzz target that failed",
     {"tests": (SUITE_OK, 0), "sanitizers": (SANITIZED_OK, 0),
      "fuzzing": (FUZZ_OK + "---- fuzz_program failed; the end of build/fuzz/program.log:\n==1== ERROR\n", 1)},
     "failed: fuzz_program (fuzzing), see build/fuzz/program.log\n"
     "tests: 231 passed, 0 failed; sanitizers: 220 passed, 0 failed; fuzzing: 1 of 3 targets failed (program)", 1),
    ("a stage that left nothing", {"tests": (SUITE_OK, 0), "sanitizers": (SANITIZED_OK, 0)},
     "tests: 231 passed, 0 failed; sanitizers: 220 passed, 0 failed; fuzzing: did not run, see LOGS/fuzzing.log", 1),
    ("a failed status with clean counts still fails",
     {"tests": (SUITE_OK, 0), "sanitizers": (SANITIZED_OK + "==77==ERROR: LeakSanitizer\n", 1),
      "fuzzing": (FUZZ_OK, 0)},
     "tests: 231 passed, 0 failed; sanitizers: 220 passed, 0 failed; fuzzing: 3 targets clean", 1),
]


# CTest's log of a run in its project, as it keeps each test's output: the
# failed tests' logs are cut from it (e2e_exits is left out, as when a run
# was cut short).
CTEST_LOG = "".join(
    '%d/231 Testing: %s\n%d/231 Test: %s\nCommand: "t"\nOutput:\n'
    "----------------------------------------------------------\n%s\n<end of output>\n"
    'Test time =   0.01 sec\n----------------------------------------------------------\n'
    'Test %s.\n"%s" end time: Dec 24 15:53 UTC\n"%s" time elapsed: 00:00:00\n'
    "----------------------------------------------------------\n\n"
    % (n, name, n, name, output, result, name, name)
    for n, name, output, result in [(11, "ScreenTest.Foo", "fine", "Passed"),
                                    (12, "ScreenTest.Bar", "bar went wrong", "Failed"),
                                    (40, "Starts/Near.Pixels/3", "3 pixels differ", "Failed")])


def verdict(stages):
    with tempfile.TemporaryDirectory() as logs:
        os.makedirs(os.path.join(logs, "build", "Testing", "Temporary"))
        with open(os.path.join(logs, "build", "Testing", "Temporary", "LastTest.log"), "w") as f:
            f.write(CTEST_LOG)
        for stage, (log, status) in stages.items():
            with open(os.path.join(logs, stage + ".log"), "w") as f:
                f.write(log.replace("LOGS", logs))
            with open(os.path.join(logs, stage + ".status"), "w") as f:
                f.write("%d\n" % status)
        out = subprocess.run(["sh", os.path.join(SOURCE, "tools", "verdict"), logs],
                             capture_output=True, text=True)
        # Each failed test's own log holds its output and no other's.
        for name, own, other in [("ScreenTest.Bar", "bar went wrong", "3 pixels differ"),
                                 ("Starts_Near.Pixels_3", "3 pixels differ", "bar went wrong")]:
            path = os.path.join(logs, "tests", name + ".log")
            if "see LOGS/tests/%s.log" % name in out.stdout.replace(logs, "LOGS"):
                with open(path) as f:
                    text = f.read()
                if own not in text or other in text:
                    return "%s holds: %r" % (path, text), 99, ""
        return out.stdout.replace(logs, "LOGS"), out.returncode, out.stderr


def main():
    failed = 0
    for name, stages, line, status in CASES:
        out, code, err = verdict(stages)
        if out != line + "\n" or code != status:
            failed += 1
            print("FAIL %s:\n  gave   %r, status %d %s\n  wanted %r, status %d" % (name, out, code, err, line, status))
        else:
            print("ok   %s" % name)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
