#!/bin/sh
# Whole-process conversions with the precise renderer, timed with hyperfine
# (standard input not a terminal), against the designed renderer on the same
# tune: 60 seconds of Commando at 48000 Hz stereo 16-bit with the filter
# and without it (--no-filter), of Wizball (a tune that filters), of
# the three-chip tune and of c64demo2017_boss (a tune that plays a combined
# waveform most of the time), when the sample tunes are there
# (KORVEN_SAMPLE_DIR, else ../shared/tunes beside the project); otherwise of
# the demo tune.
# Prints the medians and the filter's cost (with against without).
# Usage: bench/converter/bench_precise.sh [path/to/korven]
# Default: build/release/converter/korven.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
korven=$(realpath "${1:-$root/build/release/converter/korven}")
samples=${KORVEN_SAMPLE_DIR:-$root/../shared/tunes}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

if [ -f "$samples/psid/Commando.sid" ]; then
  cp "$samples/psid/Commando.sid" commando.sid
  cp "$samples/psid/Wizball.sid" wizball.sid
  cp "$samples/psid/A_Walk_in_the_Countryside_3SID.sid" three.sid
  cp "$samples/psid/c64demo2017_boss.sid" combined.sid
else
  echo "(sample tunes not found: the demo tune stands in for all four)"
  for name in commando wizball three combined; do cp "$root/examples/demo.sid" "$name.sid"; done
fi

hyperfine --warmup 3 --runs 30 --export-json precise.json \
  --command-name "designed, Commando 60 s 44100 Hz stereo" \
  "$korven commando.sid -t60 -f44100 -s designed.wav </dev/null >/dev/null" \
  --command-name "precise, Commando 60 s 48000 Hz stereo 16-bit" \
  "$korven commando.sid --precise -t60 -s precise.wav </dev/null >/dev/null" \
  --command-name "precise, Commando, --no-filter" \
  "$korven commando.sid --precise --no-filter -t60 -s unfiltered.wav </dev/null >/dev/null" \
  --command-name "precise, Wizball 60 s stereo" \
  "$korven wizball.sid --precise -t60 -s wizball.wav </dev/null >/dev/null" \
  --command-name "precise, Wizball, --no-filter" \
  "$korven wizball.sid --precise --no-filter -t60 -s wizball-unfiltered.wav </dev/null >/dev/null" \
  --command-name "precise, three chips 60 s stereo" \
  "$korven three.sid --precise -t60 -s three.wav </dev/null >/dev/null" \
  --command-name "precise, combined waveforms (c64demo2017_boss) 60 s stereo" \
  "$korven combined.sid --precise -t60 -s combined.wav </dev/null >/dev/null"
python3 - precise.json <<'PYTHON'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
median = {name: r["median"] * 1000 for name, r in results.items()}
for name, ms in median.items():
    print(f"{ms:8.1f} ms  {name}")
def ratio(a, b):
    return median[a] / median[b]
print(f"filter on Commando: x{ratio('precise, Commando 60 s 48000 Hz stereo 16-bit', 'precise, Commando, --no-filter'):.2f}")
print(f"filter on Wizball: x{ratio('precise, Wizball 60 s stereo', 'precise, Wizball, --no-filter'):.2f}")
PYTHON
