#!/bin/sh
# What FLAC output and --loudness add to a conversion, timed with hyperfine
# (standard input not a terminal): 60 seconds of Commando at 48000 Hz stereo
# 16-bit through the precise renderer into a WAV file, into a FLAC file, and
# into a WAV file with --loudness=-23, when the sample tunes are there
# (KORVEN_SAMPLE_DIR, else ../shared/tunes beside the project); otherwise of
# the demo tune. Prints each one's extra time per second of sound against
# the WAV run (the targets: FLAC at most 2.5 ms, the loudness at most 3 ms).
# Usage: bench/converter/bench_flac_loudness.sh [path/to/korven]
# Default: build/release/converter/korven.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
korven=$(realpath "${1:-$root/build/release/converter/korven}")
samples=${KORVEN_SAMPLE_DIR:-$root/../shared/tunes}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
if [ -f "$samples/psid/Commando.sid" ]; then
  cp "$samples/psid/Commando.sid" tune.sid
else
  echo "(sample tunes not found: the demo tune stands in for Commando)"
  cp "$root/examples/demo.sid" tune.sid
fi

seconds=60
common="$korven tune.sid --precise -s -t$seconds"
hyperfine --warmup 3 --runs 30 --export-json flac.json \
  --command-name "WAV" "$common out.wav </dev/null >/dev/null" \
  --command-name "FLAC" "$common out.flac </dev/null >/dev/null" \
  --command-name "WAV, --loudness=-23" "$common --loudness=-23 loud.wav </dev/null >/dev/null"
python3 - flac.json "$seconds" <<'PYTHON'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
seconds = float(sys.argv[2])
median = {name: r["median"] * 1000 for name, r in results.items()}
for name, ms in median.items():
    print(f"{ms:8.1f} ms  {name} ({seconds:.0f} s of 48000 Hz stereo)")
for name, target in (("FLAC", 2.5), ("WAV, --loudness=-23", 3.0)):
    extra = (median[name] - median["WAV"]) / seconds
    print(f"{name}: {extra:+.2f} ms per second of sound (target at most {target} ms)")
PYTHON
