#!/usr/bin/env python3
"""The table of bench/run-all.sh.

Reads the Google Benchmark JSON files that run-all.sh left in
<results>/gbench/, prints one row per benchmark (times and every counter),
then the headline figures: host instructions per unit of work measured with
callgrind, the matching speeds, and whole-process conversion times and peak
memory. Nothing here knows a benchmark by its exact name: the headline rows
are found by the patterns in HEADLINES, and every program under bench/ that
is not a Google Benchmark program is taken as a callgrind count program (it
switches collection on around a fixed amount of work and prints "N <units>"
as its last line). A figure
whose benchmark, counter or program is missing is printed as "n/a".
"""

import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# One headline figure: where its benchmark lives (a pattern on the
# executable's path under build/release/bench/ and one on the benchmark's
# name), the counters that give its rate of work (first one present wins),
# the unit of that work, and whether callgrind counts host instructions per
# unit of it. Counters are
# regular expressions on the counter names; the first that matches a rate
# counter of the benchmark wins.
HEADLINES = [
    {
        "label": "6510 interpreter",
        "binary": r"c64/cpu6510",
        "name": r"(?i)6510|cpu|interp|run",
        "counters": [r"^instructions", r"^items_per_second$"],
        "unit": "instr",
        "callgrind": True,
    },
    # The complete machine's cycle-exact 6510 core on a flat RAM bus: the
    # interpreter's workload and Commando's play routine.
    {
        "label": "cycle-exact 6510, workload",
        "binary": r"c64/complete_cpu",
        "name": r"Workload",
        "counters": [r"^instructions"],
        "unit": "instr",
        "callgrind": True,
    },
    {
        "label": "cycle-exact 6510, Commando play",
        "binary": r"c64/complete_cpu",
        "name": r"Commando",
        "counters": [r"^instructions"],
        "unit": "instr",
        "callgrind": True,
    },
    {
        "label": "synthesis, mono",
        "binary": r"sid/sid_render",
        "name": r"(?i)\bmono\b|stereo_mode:0\b",
        "counters": [r"^frames", r"^items_per_second$"],
        "unit": "frame",
        "callgrind": True,
    },
    {
        "label": "synthesis, stereo",
        "binary": r"sid/sid_render",
        "name": r"(?i)\bstereo\b|stereo_mode:3\b",
        "counters": [r"^frames", r"^items_per_second$"],
        "unit": "frame",
        "callgrind": True,
    },
    # The precise renderer's engine: a busy minute at 48 kHz (its
    # instructions per frame come from the count program's rows).
    {
        "label": "precise synthesis, mono",
        "binary": r"sid/sid_precise",
        "name": r"PreciseMinute/lanes:1/filter:0/chips:1\b",
        "counters": [r"^frames"],
        "unit": "frame",
        "callgrind": False,
    },
    {
        "label": "precise synthesis, stereo",
        "binary": r"sid/sid_precise",
        "name": r"PreciseMinute/lanes:2/filter:0/chips:1\b",
        "counters": [r"^frames"],
        "unit": "frame",
        "callgrind": False,
    },
    {
        "label": "precise synthesis, stereo, filter",
        "binary": r"sid/sid_precise",
        "name": r"PreciseMinute/lanes:2/filter:1/chips:1\b",
        "counters": [r"^frames"],
        "unit": "frame",
        "callgrind": False,
    },
    {
        "label": "precise synthesis, stereo, filter, 3 chips",
        "binary": r"sid/sid_precise",
        "name": r"PreciseMinute/lanes:2/filter:1/chips:3\b",
        "counters": [r"^frames"],
        "unit": "frame",
        "callgrind": False,
    },
    {
        "label": "precise synthesis, stereo, filter, combined waveforms",
        "binary": r"sid/sid_precise",
        "name": r"PreciseMinuteCombined/lanes:2/filter:1/chips:1\b",
        "counters": [r"^frames"],
        "unit": "frame",
        "callgrind": False,
    },
    # The precise engine with writes at their cycles: the busy minute (48 kHz,
    # stereo, filter) from its registers, its writes at the chunk's start and
    # at their cycles, and volume digis.
    {
        "label": "precise synthesis, registers at the chunk's start",
        "binary": r"sid/sid_precise_timed",
        "name": r"PreciseWritesMinute/mode:0\b",
        "counters": [r"^frames"],
        "unit": "frame",
        "callgrind": False,
    },
    {
        "label": "precise synthesis, writes at their cycles",
        "binary": r"sid/sid_precise_timed",
        "name": r"PreciseWritesMinute/mode:2\b",
        "counters": [r"^frames"],
        "unit": "frame",
        "callgrind": False,
    },
    {
        "label": "precise synthesis, 16,000 volume writes/s, silent voices",
        "binary": r"sid/sid_precise_timed",
        "name": r"PreciseDigiMinute/writes:16000/music:0\b",
        "counters": [r"^frames"],
        "unit": "frame",
        "callgrind": False,
    },
    {
        "label": "precise synthesis, 16,000 volume writes/s over the music",
        "binary": r"sid/sid_precise_timed",
        "name": r"PreciseDigiMinute/writes:16000/music:1\b",
        "counters": [r"^frames"],
        "unit": "frame",
        "callgrind": False,
    },
    # Whole songs on the complete C64 through the precise engine at library
    # level (60 s at 48 kHz, stereo).
    {
        "label": "complete C64, Commando",
        "binary": r"player/complete_conversion",
        "name": r"CompleteSong/CommandoNoFilter$",
        "counters": [r"^frames"],
        "unit": "frame",
        "callgrind": False,
    },
    {
        "label": "complete C64, Commando, filter",
        "binary": r"player/complete_conversion",
        "name": r"CompleteSong/Commando$",
        "counters": [r"^frames"],
        "unit": "frame",
        "callgrind": False,
    },
    {
        "label": "complete C64, Commando, filter, every instruction stepped",
        "binary": r"player/complete_conversion",
        "name": r"CompleteSong/CommandoStepped$",
        "counters": [r"^frames"],
        "unit": "frame",
        "callgrind": False,
    },
    {
        "label": "complete C64, Wizball, filter",
        "binary": r"player/complete_conversion",
        "name": r"CompleteSong/FilteredTune$",
        "counters": [r"^frames"],
        "unit": "frame",
        "callgrind": False,
    },
    {
        "label": "complete C64, 3SID tune, 3 chips",
        "binary": r"player/complete_conversion",
        "name": r"CompleteSong/ThreeChipTune$",
        "counters": [r"^frames"],
        "unit": "frame",
        "callgrind": False,
    },
    {
        "label": "complete C64, combined waveforms (c64demo2017_boss)",
        "binary": r"player/complete_conversion",
        "name": r"CompleteSong/CombinedTune$",
        "counters": [r"^frames"],
        "unit": "frame",
        "callgrind": False,
    },
    {
        "label": "complete C64, Great Giana Sisters (RSID)",
        "binary": r"player/complete_conversion",
        "name": r"CompleteSong/Great_Giana_Sisters",
        "counters": [r"^frames"],
        "unit": "frame",
        "callgrind": False,
    },
    {
        "label": "PP20 decode",
        "binary": r"pp20/",
        "name": r"(?i)decode|decrunch|pp20",
        "counters": [r"^bytes_per_second$", r"^bytes", r"^items_per_second$"],
        "unit": "byte",
        "callgrind": False,
    },
]

# Arguments of the callgrind count programs, one run per list; a program
# not named here runs once without arguments.
COUNT_PROGRAM_RUNS = [
    (r"render_count$", [["mono"], ["stereo"], ["mono", "busy"], ["stereo", "busy"]]),
    (r"precise_count$", [["mono"], ["stereo"], ["mono", "filter"], ["stereo", "filter"],
                         ["stereo", "chips=3"], ["stereo", "filter", "chips=3"],
                         ["stereo", "filter", "combined"]]),
    (r"precise_timed_count$", [["chunk-start"], ["at-start"], ["timed"],
                               ["digi=8000", "silent"], ["digi=16000", "silent"],
                               ["digi=8000"], ["digi=16000"]]),
    (r"complete_cpu_count$", [["workload"], ["commando"]]),
    (r"complete_conversion_count$", [["nofilter"], [], ["stepped"], ["3sid"],
                                     ["3sid", "chips=1"], ["combined"], ["Arkanoid.sid"],
                                     ["BMX_Kidz.sid"], ["Great_Giana_Sisters.sid"],
                                     ["Peter_Pack_Rat.sid"], ["Turbo_Outrun.sid"]]),
]

# Units of work a count program may print; of its "N <units>" pairs the
# first with one of these words counts, else the last pair.
WORK_UNITS = r"instruction|frame|byte|sample|call"

TIME_UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def si(value, unit=""):
    """1234567 -> '1.23 M' with the unit appended."""
    if value is None:
        return "n/a"
    for factor, prefix in ((1e12, "T"), (1e9, "G"), (1e6, "M"), (1e3, "k")):
        if abs(value) >= factor:
            return f"{value / factor:.3g} {prefix}{unit}"
    return f"{value:.3g} {unit}".rstrip()


def seconds_text(value):
    if value is None:
        return "n/a"
    for factor, unit in ((1.0, "s"), (1e-3, "ms"), (1e-6, "us")):
        if value >= factor:
            return f"{value / factor:.3g} {unit}"
    return f"{value / 1e-9:.3g} ns"


def counter_text(name, value, is_rate):
    if name == "bytes_per_second":
        return f"{value / 1e6:.4g} MB/s"
    if name.endswith("_per_second"):
        return si(value, name[: -len("_per_second")] + "/s")
    return f"{name}={si(value, '/s' if is_rate else '')}"


def print_table(header, rows):
    widths = [len(h) for h in header]
    for row in rows:
        widths = [max(w, len(c)) for w, c in zip(widths, row)]
    line = "  ".join(h.ljust(w) for h, w in zip(header, widths)).rstrip()
    print(line)
    print("  ".join("-" * w for w in widths))
    for row in rows:
        print("  ".join(c.ljust(w) for c, w in zip(row, widths)).rstrip())


# --- Google Benchmark results ---

STANDARD_FIELDS = {
    "name", "family_index", "per_family_instance_index", "run_name", "run_type",
    "repetitions", "repetition_index", "threads", "iterations", "real_time",
    "cpu_time", "time_unit", "aggregate_name", "aggregate_unit", "label",
    "error_occurred", "error_message", "big_o", "rms",
}


def benchmark_rows(document):
    """The rows of one JSON document: the mean of repeated runs, or each run."""
    runs = document.get("benchmarks", [])
    means = [r for r in runs if r.get("run_type") == "aggregate" and r.get("aggregate_name") == "mean"]
    repeated = {r.get("run_name") for r in means}
    rows = [r for r in runs if r.get("run_type") != "aggregate" and r.get("run_name", r["name"]) not in repeated]
    return rows + means


def counters_of(run):
    return {k: v for k, v in run.items() if k not in STANDARD_FIELDS and isinstance(v, (int, float))}


def rate_counters(log_path):
    """Names of the counters that the console output shows as rates ("/s"),
    per benchmark: the JSON output does not tell a rate from a count."""
    rates = {}
    try:
        with open(log_path, errors="replace") as handle:
            for line in handle:
                fields = line.split()
                if not fields:
                    continue
                names = {m.group(1) for m in re.finditer(r"(?<=\s)([^\s=]+)=(\S+)", line)
                         if m.group(2).endswith("/s")}
                if names:
                    rates.setdefault(fields[0], set()).update(names)
    except OSError:
        pass
    return rates


def load_results(results):
    """[(executable path under bench/, run, names of its rate counters)]"""
    loaded = []
    for path in sorted(glob.glob(os.path.join(results, "gbench", "*.json"))):
        key = os.path.basename(path)[: -len(".json")]
        binary = key.replace("__", "/")
        try:
            with open(path) as handle:
                document = json.load(handle)
        except (OSError, ValueError) as error:
            print(f"run-all: cannot read {path}: {error}", file=sys.stderr)
            continue
        rates = rate_counters(os.path.join(results, "gbench", key + ".log"))
        for run in benchmark_rows(document):
            names = rates.get(run["name"], set()) | {k for k in counters_of(run) if k.endswith("_per_second")}
            loaded.append((binary, run, names))
    return loaded


def per_iteration_seconds(run, field):
    value = run.get(field)
    if value is None:
        return None
    return value * TIME_UNITS.get(run.get("time_unit", "ns"), 1e-9)


def print_benchmarks(loaded, results):
    rows = []
    for binary, run, rates in loaded:
        if run.get("error_occurred"):
            rows.append([binary, run["name"], "error", "", run.get("error_message", "")])
            continue
        counters = counters_of(run)
        rows.append([
            binary,
            run["name"],
            seconds_text(per_iteration_seconds(run, "real_time")),
            seconds_text(per_iteration_seconds(run, "cpu_time")),
            ", ".join(counter_text(k, v, k in rates) for k, v in counters.items()),
        ])
    print("Benchmarks (time per iteration)")
    if rows:
        print_table(["executable", "benchmark", "real", "CPU", "counters"], rows)
    else:
        print("  none found under build/release/bench/")
    failed = os.path.join(results, "gbench", "failed.txt")
    if os.path.exists(failed):
        with open(failed) as handle:
            for line in handle:
                print(f"  failed: {line.strip()}")
    print()


def rate_of(run, patterns, rates):
    """(counter name, work per second) from the first rate counter of the
    run that one of the patterns matches, the patterns taken in order."""
    counters = counters_of(run)
    for pattern in patterns:
        for name in sorted(counters):
            if name in rates and re.search(pattern, name):
                return name, float(counters[name])
    return None, None


def find_headline(loaded, headline):
    for binary, run, rates in loaded:
        if run.get("error_occurred"):
            continue
        if re.search(headline["binary"], binary) and re.search(headline["name"], run["name"]):
            name, rate = rate_of(run, headline["counters"], rates)
            if rate is not None:
                return binary, run, name, rate
    return None


# --- callgrind ---

def callgrind_figure(build, results, binary, run, counter):
    """Host instructions per unit of work in the benchmark's timed loop, from
    callgrind; None when it cannot be had.

    Callgrind zeroes its counts as the loop starts
    (State::StartKeepRunning) and writes them out as it ends
    (State::FinishKeepRunning), so set-up, calibration and reporting are not
    counted and no function of the code under test needs to be named (they
    may well be inlined). A minimum time this small makes each run one
    iteration, unless the benchmark sets its own; of three repetitions the
    cheapest counts, the first one paying for lazy binding."""
    executable = os.path.join(build, "bench", binary)
    if not os.access(executable, os.X_OK) or shutil.which("valgrind") is None:
        return None
    key = re.sub(r"[^A-Za-z0-9]+", "_", f"{binary}_{run['name']}")
    out_file = os.path.join(results, "callgrind", key + ".out")
    json_file = os.path.join(results, "callgrind", key + ".json")
    run_name = run.get("run_name", run["name"])
    command = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_file}",
               "--zero-before=benchmark::State::StartKeepRunning*",
               "--dump-before=benchmark::State::FinishKeepRunning*",
               executable, f"--benchmark_filter=^{re.escape(run_name)}$",
               "--benchmark_min_time=0.000001", "--benchmark_repetitions=3",
               f"--benchmark_out={json_file}", "--benchmark_out_format=json"]
    try:
        subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=900, check=True)
        dumps = glob.glob(glob.escape(out_file) + ".*")
        dumps.sort(key=lambda path: int(path.rsplit(".", 1)[1]) if path.rsplit(".", 1)[1].isdigit() else 0)
        loops = [callgrind_totals(path) for path in dumps]
        with open(json_file) as handle:
            runs = [r for r in json.load(handle).get("benchmarks", []) if r.get("run_type") != "aggregate"]
    except (OSError, ValueError, IndexError, subprocess.SubprocessError):
        return None
    loops = [count for count in loops if count]
    if not loops or not runs:
        return None
    # Rate counters are work per CPU second over all iterations.
    works = []
    for measured in runs:
        _, rate = rate_of(measured, ["^" + re.escape(counter) + "$"], {counter})
        cpu = per_iteration_seconds(measured, "cpu_time")
        if rate is None or not cpu:
            return None
        works.append(rate * cpu * measured.get("iterations", 1))
    # A benchmark that fixes its own minimum time calibrates first: the
    # runs before the reported one are dumped too. Each repetition reports
    # its last run, and only the first repetition calibrates, so the last
    # dumps belong to the reported runs, in order.
    if len(loops) < len(works):
        return None
    loops = loops[len(loops) - len(works):]
    figures = [count / work for count, work in zip(loops, works) if work > 0]
    return min(figures) if figures else None


def count_programs(results):
    try:
        with open(os.path.join(results, "count-programs.txt")) as handle:
            return [line.strip() for line in handle if line.strip()]
    except OSError:
        return []


def callgrind_totals(out_file):
    """The instructions of one callgrind dump (its "summary:" line)."""
    totals = None
    with open(out_file) as handle:
        for line in handle:
            if line.startswith("summary:"):
                return int(line.split()[1])
            if line.startswith("totals:"):
                totals = int(line.split()[1])
    return totals


def count_program_figure(build, results, binary, arguments):
    """(host instructions per unit, unit) of one run of a count program;
    (None, unit) when it cannot be had."""
    executable = os.path.join(build, "bench", binary)
    key = re.sub(r"[^A-Za-z0-9]+", "_", " ".join([binary] + arguments))
    out_file = os.path.join(results, "callgrind", key + ".out")
    command = ["valgrind", "--tool=callgrind", "--collect-atstart=no",
               f"--callgrind-out-file={out_file}", executable] + arguments
    try:
        finished = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                                  text=True, timeout=900, check=True)
        instructions = callgrind_totals(out_file)
    except (OSError, ValueError, IndexError, subprocess.SubprocessError):
        return None, None
    pairs = re.findall(r"(\d+)\s+([A-Za-z][A-Za-z]*(?: [A-Za-z]+)?)", finished.stdout)
    chosen = next((p for p in pairs if re.search(WORK_UNITS, p[1], re.IGNORECASE)),
                  pairs[-1] if pairs else None)
    if chosen is None:
        return None, None
    work, unit = int(chosen[0]), chosen[1]
    if not instructions or not work:
        return None, unit
    return instructions / work, unit


def count_program_rows(build, results):
    rows = []
    for binary in count_programs(results):
        runs = next((r for pattern, r in COUNT_PROGRAM_RUNS if re.search(pattern, binary)), [[]])
        for arguments in runs:
            figure, unit = count_program_figure(build, results, binary, arguments)
            name = " ".join([binary] + arguments)
            rows.append([f"{name} ({unit or 'no count printed'})",
                         "n/a" if figure is None else f"{figure:.1f}", "", "count program"])
    return rows


def print_headlines(loaded, build, results, use_callgrind):
    rows = []
    for headline in HEADLINES:
        found = find_headline(loaded, headline)
        if found is None:
            rows.append([headline["label"], "n/a", "n/a", "no benchmark"])
            continue
        binary, run, counter, rate = found
        unit = headline["unit"]
        if counter == "bytes_per_second":
            speed = f"{rate / 1e6:.4g} MB/s"
        else:
            speed = si(rate, f"{unit}/s")
        per_unit = "n/a"
        if use_callgrind and headline["callgrind"]:
            figure = callgrind_figure(build, results, binary, run, counter)
            if figure is not None:
                per_unit = f"{figure:.1f}"
        rows.append([headline["label"], per_unit, speed, f"{binary}: {run['name']}"])

    # Count programs switch collection on around a fixed amount of work and
    # print how much it was ("2000 runs, 5636000 emulated instructions").
    if use_callgrind:
        rows += count_program_rows(build, results)

    print("Headline figures (host instructions per unit of work: callgrind)")
    print_table(["figure", "host instr/unit", "speed", "from"], rows)
    if not use_callgrind:
        print("  (callgrind not run: --no-callgrind, or valgrind missing)")
    print()


# --- whole-process timings ---

def timed_run(command, cwd):
    """(wall seconds, CPU seconds, peak resident KiB, exit status).

    A child forked from this Python process would count Python's own pages
    in its peak, so the run goes through GNU time where it is installed;
    without it the figure is taken from wait4 and is too high by the size of
    this process."""
    gnu_time = "/usr/bin/time"
    if os.access(gnu_time, os.X_OK):
        with tempfile.NamedTemporaryFile("r", suffix=".time") as figures:
            start = time.monotonic()
            status = subprocess.call([gnu_time, "-q", "-o", figures.name, "-f", "%U %S %M"] + command,
                                     cwd=cwd, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wall = time.monotonic() - start
            try:
                user, system, peak = figures.read().split()[-3:]
                return wall, float(user) + float(system), int(peak), status
            except ValueError:
                pass
    start = time.monotonic()
    process = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, process.returncode


def time_processes(build):
    korven = os.environ.get("KORVEN_BIN") or ""
    lintor = os.environ.get("LINTOR_BIN") or ""
    samples = os.environ.get("KORVEN_SAMPLE_DIR") or ""
    tune = os.path.join(samples, "psid", "Commando.sid")
    crunched = os.path.join(samples, "pp20", "DS9station.16cols.pp")
    # (label, program, input, options, seconds of sound written)
    cases = [
        ("korven Commando.sid (22050 Hz mono)", korven, tune, [], 60),
        ("korven Commando.sid -f44100 -s (stereo)", korven, tune, ["-f44100", "-s"], 60),
        ("korven Commando.sid -f44100 -t600", korven, tune, ["-f44100", "-t600"], 600),
        ("lintor DS9station.16cols.pp (47 KB)", lintor, crunched, [], None),
    ]
    rows = []
    for label, program, source, options, sound in cases:
        if not program or not os.access(program, os.X_OK) or not os.path.isfile(source):
            rows.append([label, "n/a", "n/a", "n/a", "n/a", ""])
            continue
        with tempfile.TemporaryDirectory() as folder:
            copy = os.path.join(folder, os.path.basename(source))
            shutil.copyfile(source, copy)
            wall, cpu, peak, status = timed_run([program, copy] + options, folder)
        speed = f"{sound / wall:.0f}x" if sound and wall > 0 and status == 0 else ""
        rows.append([label, f"{wall:.3f}", f"{cpu:.3f}", f"{peak / 1024:.1f}", speed,
                     "" if status == 0 else f"exit {status}"])
    print("Whole-process runs (on copies; stdin not a terminal)")
    print_table(["run", "wall s", "CPU s", "peak RSS MiB", "real time", "note"], rows)
    print()


def print_process_scripts(results):
    outputs = sorted(glob.glob(os.path.join(results, "process", "*.out")))
    if not outputs:
        return
    for path in outputs:
        name = os.path.basename(path)[: -len(".out")]
        print(f"Whole-process timings (bench/converter/{name})")
        with open(path, errors="replace") as handle:
            text = handle.read()
        # Progress bars and colours are for terminals: keep the last state
        # of each rewritten line and drop the escape sequences.
        text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text)
        lines = [line.split("\r")[-1] for line in text.splitlines()]
        print("\n".join(line.rstrip() for line in lines if line.strip()))
        print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--results", required=True)
    parser.add_argument("--callgrind", action="store_true")
    parser.add_argument("--time-processes", action="store_true")
    arguments = parser.parse_args()

    loaded = load_results(arguments.results)
    print()
    print_benchmarks(loaded, arguments.results)
    print_headlines(loaded, arguments.build, arguments.results, arguments.callgrind)
    print_process_scripts(arguments.results)
    if arguments.time_processes:
        time_processes(arguments.build)


if __name__ == "__main__":
    main()
