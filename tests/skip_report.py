#!/usr/bin/env python3
"""Says how many tests a CTest run skipped and why.

Reads the log CTest writes of every test it ran (Testing/Temporary/
LastTest.log): a test counts as skipped when GoogleTest reported it as
"[  SKIPPED ]" or CTest as "Skipped" (a skip status). The reason is the
message the test gave with its skip; tests with the same reason are counted
together, so the last lines of a run read, for example:

    3 of 1822 tests skipped:
       2  ffprobe (from ffmpeg) is not installed
       1  the sample tunes folder is absent
"""
import re
import sys
from collections import Counter


def skipped_tests(log_text):
    """(total, [(name, reason)]) for the tests in one LastTest.log."""
    # Each test's section begins with "N/M Testing: NAME" and ends with a
    # "Test Passed." / "Test Failed." / "Test Skipped" style line.
    sections = re.split(r"^\d+/\d+ Testing: ", log_text, flags=re.M)[1:]
    skipped = []
    for section in sections:
        name = section.split("\n", 1)[0].strip()
        if "[  SKIPPED ]" not in section and not re.search(r"^Test Skipped", section, re.M):
            continue
        reason = "no reason given"
        # GoogleTest prints "file:line: Skipped" and the message on the lines after it.
        match = re.search(r": Skipped\n(.*?)\n\s*(?:\n|\[)", section, re.S)
        if match and match.group(1).strip():
            reason = " ".join(match.group(1).split())
        else:
            match = re.search(r"^(?:SKIP|skip(?:ped)?)[: ]+(.+)$", section, re.M | re.I)
            if match:
                reason = match.group(1).strip()
        skipped.append((name, reason))
    return len(sections), skipped


def main():
    if len(sys.argv) != 2:
        print("usage: skip_report.py LastTest.log", file=sys.stderr)
        return 2
    try:
        with open(sys.argv[1], encoding="utf-8", errors="replace") as log:
            total, skipped = skipped_tests(log.read())
    except OSError as error:
        print(f"no test log to report skips from ({error.strerror})")
        return 1
    if not skipped:
        print(f"0 of {total} tests skipped.")
        return 0
    print(f"{len(skipped)} of {total} tests skipped:")
    for reason, count in Counter(reason for _, reason in skipped).most_common():
        print(f"  {count:4d}  {reason}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
