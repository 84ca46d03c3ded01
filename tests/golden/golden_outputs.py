#!/usr/bin/env python3
"""Golden outputs of the korven program: every sample tune and the two demo
tunes, converted in mono and both stereo modes at 4000, 22050 and 44100 Hz for
three seconds, must give the WAV bytes, console texts and exit status that the
digest file records. A change that is meant to alter the designed output
updates the digests it changes (run with --record) and says why in its commit.

    golden_outputs.py --korven PATH --examples DIR --samples DIR --digests FILE
                      [--record]

The sample folder (real tunes from public collections) may be absent: the demo
tunes are checked, then the test reports itself skipped (exit status 77).
Each run happens in a fresh temporary folder with the tune copied in under a
short name, so the console texts do not depend on where the files lie. The
.mus songs are copied as NAME.MUS, since the converter takes a .MUS file only
with its extension in upper case.
"""

import argparse
import concurrent.futures
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
RATES = (4000, 22050, 44100)
MODES = (("mono", []), ("stereo-quality", ["-s"]), ("stereo-single", ["-st"]))
SECONDS = 3


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def tunes(examples, samples):
    """(label, source path, name to copy as) of every tune to convert."""
    found = [
        ("examples/demo.sid", os.path.join(examples, "demo.sid"), "demo.sid"),
        ("examples/demo.mus", os.path.join(examples, "demo.mus"), "DEMO.MUS"),
    ]
    if samples:
        psid = os.path.join(samples, "psid")
        for name in sorted(os.listdir(psid)):
            if name.endswith(".sid"):
                found.append(("psid/" + name, os.path.join(psid, name), name))
        mus = os.path.join(samples, "mus")
        for name in sorted(os.listdir(mus)):
            if name.endswith(".mus"):
                found.append(("mus/" + name, os.path.join(mus, name), name[:-4] + ".MUS"))
    return found


def convert(korven, source, copy_name, options):
    """Runs one conversion; returns (status, wav digest, stdout digest, stderr digest)."""
    with tempfile.TemporaryDirectory(prefix="korven-golden-") as folder:
        shutil.copyfile(source, os.path.join(folder, copy_name))
        result = subprocess.run(
            [korven, copy_name, "out.wav"] + options,
            cwd=folder,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            timeout=120,
        )
        wav = os.path.join(folder, "out.wav")
        wav_digest = "none"
        if os.path.exists(wav):
            with open(wav, "rb") as f:
                wav_digest = sha256(f.read())
        return (str(result.returncode), wav_digest, sha256(result.stdout), sha256(result.stderr))


def cases(examples, samples):
    for label, source, copy_name in tunes(examples, samples):
        for mode, mode_options in MODES:
            for rate in RATES:
                options = ["-t%d" % SECONDS, "-f%d" % rate] + mode_options
                yield (label, mode, str(rate)), source, copy_name, options


def read_digests(path):
    digests = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fields = line.rstrip("\n").split("\t")
            digests[tuple(fields[:3])] = tuple(fields[3:])
    return digests


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--korven", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--samples", default="")
    parser.add_argument("--digests", required=True)
    parser.add_argument("--record", action="store_true")
    args = parser.parse_args()

    korven = os.path.abspath(args.korven)
    examples = os.path.abspath(args.examples)
    samples = os.path.abspath(args.samples) if args.samples and os.path.isdir(args.samples) else ""
    all_cases = list(cases(examples, samples))
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = list(
            pool.map(lambda case: convert(korven, case[1], case[2], case[3]), all_cases)
        )

    if args.record:
        with open(args.digests, "w", encoding="utf-8") as f:
            f.write("# tune\tmode\trate\tstatus\twav sha256\tstdout sha256\tstderr sha256\n")
            for (key, _, _, _), result in zip(all_cases, results):
                f.write("\t".join(key + result) + "\n")
        print("recorded %d cases in %s" % (len(all_cases), args.digests))
        return 0

    expected = read_digests(args.digests)
    failures = 0
    for (key, _, _, options), result in zip(all_cases, results):
        want = expected.get(key)
        if want is None:
            print("no recorded digest for %s" % " ".join(key))
            failures += 1
        elif want != result:
            names = ("status", "wav", "stdout", "stderr")
            differing = [n for n, a, b in zip(names, want, result) if a != b]
            print("%s (%s): %s differ" % (" ".join(key), " ".join(options), ", ".join(differing)))
            failures += 1
    checked = len(all_cases)
    print("%d of %d cases as recorded" % (checked - failures, checked))
    if failures:
        return 1
    if not samples:
        print("SKIPPED: sample tunes not found at %r; only the demo tunes were checked"
              % args.samples)
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())
