#!/bin/sh
# The runs with several outputs, timed with hyperfine (standard input not a
# terminal): the four stems of a 600-second conversion of the demo tune
# against one ordinary 600-second conversion and against the four runs with
# three voices muted that the stems replace; and --all-songs of the sample
# tune with the most songs (Jammin.sid, 42 songs of 60 s) when the sample
# tunes are there (KORVEN_SAMPLE_DIR, else ../shared/tunes beside the
# project). Prints the stems' time as a multiple of the one conversion.
# Usage: bench/converter/bench_several_outputs.sh [path/to/korven]
# Default: build/release/converter/korven.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
korven=$(realpath "${1:-$root/build/release/converter/korven}")
samples=${KORVEN_SAMPLE_DIR:-$root/../shared/tunes}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/examples/demo.sid" "$work/demo.sid"
cd "$work"

one="$korven demo.sid -t600 one.wav"
stems="$korven demo.sid -t600 --stems stem.wav"
four="for m in 234 134 124 123; do $korven demo.sid -t600 -m\$m muted.wav; done"
hyperfine --warmup 2 --runs 15 --export-json stems.json \
  --command-name "one conversion, 600 s" "$one </dev/null >/dev/null" \
  --command-name "stems, 600 s" "$stems </dev/null >/dev/null" \
  --command-name "four -m runs, 600 s each" "sh -c '$four' </dev/null >/dev/null"
python3 - stems.json <<'PYTHON'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
one, stems, four = (r["mean"] for r in results)
print(f"stems / one conversion: {stems / one:.2f} (four -m runs: {four / one:.2f})")
PYTHON

if [ -f "$samples/psid/Jammin.sid" ]; then
  cp "$samples/psid/Jammin.sid" "$work/Jammin.sid"
  mkdir -p songs
  hyperfine --warmup 1 --runs 5 \
    --command-name "all songs of Jammin.sid (42 songs, 60 s each)" \
    "$korven Jammin.sid --all-songs songs </dev/null >/dev/null"
else
  echo "no sample tunes at $samples: --all-songs of Jammin.sid not timed"
fi
