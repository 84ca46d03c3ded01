#!/usr/bin/env bash
# The project's test command: installs the Debian packages the build and the
# tests need when any is missing (packaging/install-packages.sh), then
# configures, builds and runs every test (cmake --workflow --preset test) and
# ends with how many tests were skipped and why.
#
#   tests/run-all.sh [PRESET]      (default: test; sanitize runs the same tests
#                                   under the sanitizers)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-test}

packaging/install-packages.sh
status=0
cmake --workflow --preset "$preset" || status=$?
python3 tests/skip_report.py "build/$preset/Testing/Temporary/LastTest.log" || true
exit "$status"
