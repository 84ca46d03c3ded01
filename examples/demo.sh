#!/bin/sh
# Builds korven (release preset) and converts the demo tune examples/demo.sid
# into build/demo.wav: 60 seconds, 22050 Hz, mono. Extra arguments are passed
# on to korven (e.g. -s for stereo, -f44100). The Debian packages the build
# needs are installed first when any is missing (packaging/install-packages.sh).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
packaging/install-packages.sh
cmake --preset release >/dev/null
cmake --build --preset release --target korven >/dev/null
build/release/converter/korven examples/demo.sid build/demo.wav "$@" </dev/null
echo "Wrote $root/build/demo.wav"
