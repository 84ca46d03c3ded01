#!/bin/sh
# Whole songs on the complete C64 with the SID writes at their cycles
# against the build whose complete run applied them at each chunk's start:
# complete_conversion_bench (60 s at 48,000 Hz stereo with the filter) of
# both builds in one run, each benchmark repeated and its median taken.
# Prints every song both builds play (old, new, new / old) and the two
# ratios the writes at their cycles are held to: Commando new / old (target
# at most 1.5) and each of the five hard RSID tunes with sampled sound /
# Commando on the new build (target at most 3).
#
# The baseline is built from its commit in a temporary git worktree
# (release preset, only the benchmark's target), removed at the end.
#
# Usage: bench/player/compare_cycle_writes.sh [path/to/complete_conversion_bench]
# Default: build/release/bench/player/complete_conversion_bench of this tree
# (brought up to date first). KORVEN_BASELINE_COMMIT names the baseline
# (default 7223463, the complete machine with the writes at the chunks'
# start); KORVEN_BASELINE_BENCH names an already built benchmark of it
# instead (no worktree then); KORVEN_BENCH_JOBS the build's parallel jobs
# (default 4); KORVEN_BENCH_REPETITIONS the repetitions (default 5);
# KORVEN_SAMPLE_DIR the sample tunes (default ../shared/tunes beside the
# project; without them the script says so and ends with status 0).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
samples=${KORVEN_SAMPLE_DIR:-$root/../shared/tunes}
commit=${KORVEN_BASELINE_COMMIT:-7223463}
jobs=${KORVEN_BENCH_JOBS:-4}
repetitions=${KORVEN_BENCH_REPETITIONS:-5}
target=complete_conversion_bench

if [ ! -f "$samples/psid/Commando.sid" ]; then
  echo "(sample tunes not found at $samples: nothing to measure)"
  exit 0
fi
export KORVEN_SAMPLE_DIR="$samples"

if [ $# -ge 1 ]; then
  new=$(realpath "$1")
else
  new=$root/build/release/bench/player/$target
  (cd "$root" && cmake --preset release >/dev/null &&
    cmake --build --preset release --target "$target" -j "$jobs" >/dev/null)
fi

. "$root/bench/baseline_worktree.sh"

if [ -n "${KORVEN_BASELINE_BENCH:-}" ]; then
  old=$(realpath "$KORVEN_BASELINE_BENCH")
else
  build_baseline "$root" "$commit" "$target" "$jobs"
  old=$baseline_tree/build/release/bench/player/$target
fi

# Both builds in turn, the whole round repeated: what the machine does
# meanwhile falls on both alike.
for round in $(seq "$repetitions"); do
  "$old" --benchmark_filter='BM_CompleteSong' --benchmark_out="$work/old$round.json" \
    --benchmark_out_format=json >/dev/null 2>&1
  "$new" --benchmark_filter='BM_CompleteSong' --benchmark_out="$work/new$round.json" \
    --benchmark_out_format=json >/dev/null 2>&1
done

python3 - "$work" "$repetitions" <<'PYTHON'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
def medians(build):
    times = {}
    for r in range(1, rounds + 1):
        for b in json.load(open(f"{work}/{build}{r}.json"))["benchmarks"]:
            if b.get("error_occurred"):
                continue
            times.setdefault(b["name"].split("/", 1)[1], []).append(b["real_time"])
    return {name: statistics.median(t) for name, t in times.items()}
old, new = medians("old"), medians("new")
print(f"{'song (60 s, 48 kHz stereo)':32s} {'old ms':>9s} {'new ms':>9s} {'new/old':>8s}")
for name in new:
    if name in old:
        print(f"{name:32s} {old[name]:9.1f} {new[name]:9.1f} {new[name] / old[name]:8.2f}")
    else:
        print(f"{name:32s} {'':9s} {new[name]:9.1f}")
commando = new.get("Commando")
if commando is None or "Commando" not in old:
    sys.exit("Commando did not play on both builds")
print(f"Commando new / old: {commando / old['Commando']:.2f} (target at most 1.5)")
for name in ["Digidrum_Concert", "Commodore_Speech_Demo", "Digi_Concert", "Digidag",
             "4k_Digi_Competition_Entry"]:
    if name in new:
        print(f"{name} / Commando (new): {new[name] / commando:.2f} (target at most 3)")
PYTHON
