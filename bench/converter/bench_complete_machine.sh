#!/bin/sh
# Whole-process conversions on the complete C64 (--precise) against the
# build from before it, timed with hyperfine in one run (standard input not
# a terminal): 60 seconds of Commando at 48000 Hz stereo 16-bit with
# --precise on the build of the baseline commit (the designed interpreter
# feeding the precise engine) and on this tree's build (the complete C64),
# and the start song of each sample RSID tune without a BASIC part on this
# tree's build. Prints the medians and the two ratios the complete machine
# is held to: Commando new / old (target at most 1.25) and each RSID tune /
# Commando on the new build (target at most 2).
#
# The baseline is built from its commit in a temporary git worktree
# (release preset, only the korven target), removed at the end.
#
# Usage: bench/converter/bench_complete_machine.sh [path/to/korven]
# Default: build/release/converter/korven of this tree (built first when
# missing). KORVEN_BASELINE_COMMIT names the baseline (default 8f532d5, the
# merge before the complete machine); KORVEN_BASELINE_KORVEN names an
# already built korven of it instead (no worktree then); KORVEN_BENCH_JOBS
# the build's parallel jobs (default 4); KORVEN_SAMPLE_DIR the sample tunes
# (default ../shared/tunes beside the project; without them the script
# reports that and ends with status 0).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
samples=${KORVEN_SAMPLE_DIR:-$root/../shared/tunes}
commit=${KORVEN_BASELINE_COMMIT:-8f532d5}
jobs=${KORVEN_BENCH_JOBS:-4}

if [ ! -f "$samples/psid/Commando.sid" ]; then
  echo "(sample tunes not found at $samples: nothing to measure)"
  exit 0
fi
command -v hyperfine >/dev/null 2>&1 || { echo "bench_complete_machine: hyperfine is needed" >&2; exit 1; }

if [ $# -ge 1 ]; then
  korven=$(realpath "$1")
else
  korven=$root/build/release/converter/korven
  if [ ! -x "$korven" ]; then
    (cd "$root" && cmake --preset release >/dev/null &&
      cmake --build --preset release --target korven -j "$jobs" >/dev/null)
  fi
fi

. "$root/bench/baseline_worktree.sh"

if [ -n "${KORVEN_BASELINE_KORVEN:-}" ]; then
  old=$(realpath "$KORVEN_BASELINE_KORVEN")
else
  build_baseline "$root" "$commit" korven "$jobs"
  old=$baseline_tree/build/release/converter/korven
fi

cd "$work"
cp "$samples/psid/Commando.sid" commando.sid
set -- \
  --command-name "old, Commando 60 s 48000 Hz stereo --precise" \
  "$old commando.sid --precise -t60 -s old.wav </dev/null >/dev/null" \
  --command-name "new, Commando 60 s 48000 Hz stereo --precise" \
  "$korven commando.sid --precise -t60 -s new.wav </dev/null >/dev/null"
rsids=
for tune in Arkanoid BMX_Kidz Great_Giana_Sisters Peter_Pack_Rat Turbo_Outrun; do
  [ -f "$samples/psid/$tune.sid" ] || continue
  cp "$samples/psid/$tune.sid" "$tune.sid"
  rsids="$rsids $tune"
  set -- "$@" --command-name "new, RSID $tune 60 s 48000 Hz stereo --precise" \
    "$korven $tune.sid --precise -t60 -s $tune.wav </dev/null >/dev/null"
done

hyperfine --warmup 3 --runs 20 --export-json complete.json "$@"
python3 - complete.json <<'PYTHON'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
median = {name: r["median"] * 1000 for name, r in results.items()}
for name, ms in median.items():
    print(f"{ms:8.1f} ms  {name}")
old = median["old, Commando 60 s 48000 Hz stereo --precise"]
new = median["new, Commando 60 s 48000 Hz stereo --precise"]
print(f"Commando, new / old: x{new / old:.2f} (target at most x1.25)")
for name, ms in median.items():
    if name.startswith("new, RSID "):
        tune = name[len("new, RSID "):].split(" ")[0]
        print(f"{tune} / Commando on the new build: x{ms / new:.2f} (target at most x2)")
PYTHON
