#!/bin/sh
# Whole-process conversion of the demo tune: 60 seconds at 22050 Hz mono and
# at 44100 Hz stereo, timed with hyperfine (standard input not a terminal),
# and the peak resident memory of each run from /usr/bin/time.
# Usage: bench/converter/bench_convert.sh [path/to/korven]
# Default: build/release/converter/korven (cmake --workflow ... or
# examples/demo.sh builds it).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
korven=$(realpath "${1:-$root/build/release/converter/korven}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/examples/demo.sid" "$work/demo.sid"
cd "$work"

mono="$korven demo.sid -t60 -f22050 mono.wav"
stereo="$korven demo.sid -t60 -f44100 -s stereo.wav"
hyperfine --warmup 3 --runs 30 \
  --command-name "22050 Hz mono, 60 s" "$mono </dev/null >/dev/null" \
  --command-name "44100 Hz stereo, 60 s" "$stereo </dev/null >/dev/null"

for run in "$mono" "$stereo"; do
  if [ -x /usr/bin/time ]; then
    # shellcheck disable=SC2086
    /usr/bin/time -f "peak resident memory: %M KB  ($run)" $run </dev/null >/dev/null
  fi
done
