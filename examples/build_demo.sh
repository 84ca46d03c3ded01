#!/bin/sh
# Rebuilds the demo tune demo.sid from its 6510 source with 64tass.
# Usage: examples/build_demo.sh [output.sid]
set -eu
here=$(dirname "$0")
out=${1:-"$here/demo.sid"}
exec 64tass --nostart --quiet -o "$out" "$here/demo_tune.asm"
