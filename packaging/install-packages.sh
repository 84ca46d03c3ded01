#!/usr/bin/env bash
# Installs the Debian packages that building korven and lintor, running their
# tests and converting the demo tune need, when any of them is missing.
#
#   packaging/install-packages.sh [EXTRA-PACKAGE ...]
#
# Extra package names are checked and installed with the list below (CI adds
# clang and the style tools). Nothing happens when every package is there.
# Otherwise the package lists are updated and the missing packages installed:
# with apt-get as root, through sudo for another user. Without either, the one
# apt-get line to run is printed and the status is 1. On a machine without
# dpkg the check cannot be made: a note says so and the status is 0, so the
# build can still be tried with what the machine has.
set -euo pipefail

packages=(
  # the build: compiler, CMake, the libraries beyond the standard library
  cmake g++ make pkg-config libmd-dev nlohmann-json3-dev libflac-dev libebur128-dev
  # the tests and the benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev python3
  # tools the tests run: the assembler of the demo and probe tunes, tools that
  # read the WAV and FLAC files back, a terminal, a tracer
  64tass sox flac ffmpeg tmux strace
)
packages+=("$@")

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "note: no dpkg on this machine; make sure these are installed: ${packages[*]}" >&2
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1; then
  run=(sudo)
else
  echo "These Debian packages are missing; install them as root, then run this again:" >&2
  echo "  apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing the missing Debian packages: ${missing[*]}"
"${run[@]}" apt-get update -qq
"${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
