#!/usr/bin/env bash
# The figures command: builds the release preset, runs every Google Benchmark
# executable under build/release/bench/, measures host instructions per unit
# of work with callgrind where a benchmark for it exists, times whole
# conversions, and prints one compact table of it all.
#
#   bench/run-all.sh [--no-build] [--no-callgrind] [--filter REGEX]
#                    [--min-time SECONDS]
#
# --filter is passed to every benchmark executable (--benchmark_filter).
# The raw results (JSON, logs, callgrind files) stay in
# build/release/bench-results/ for a closer look.
set -euo pipefail
cd "$(dirname "$0")/.."
project=$(pwd)

build_first=1
callgrind=1
filter=
min_time=
while [ $# -gt 0 ]; do
  case "$1" in
    --no-build) build_first=0 ;;
    --no-callgrind) callgrind=0 ;;
    --filter) filter=${2:?--filter needs a regular expression}; shift ;;
    --filter=*) filter=${1#--filter=} ;;
    --min-time) min_time=${2:?--min-time needs seconds}; shift ;;
    --min-time=*) min_time=${1#--min-time=} ;;
    -h | --help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run-all: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

command -v python3 >/dev/null 2>&1 || { echo "run-all: python3 is needed for the table" >&2; exit 1; }

build=$project/build/release
samples=${KORVEN_SAMPLE_DIR:-$project/../shared/tunes}
[ -d "$samples" ] && samples=$(realpath "$samples") || samples=
export KORVEN_SAMPLE_DIR=$samples

if [ "$build_first" -eq 1 ]; then
  echo "== building the release preset" >&2
  cmake --preset release >/dev/null
  cmake --build --preset release >/dev/null
fi
[ -d "$build" ] || { echo "run-all: $build does not exist; build without --no-build" >&2; exit 1; }

results=$build/bench-results
rm -rf "$results"
mkdir -p "$results/gbench" "$results/callgrind" "$results/process"

# --- Google Benchmark executables ---
mapfile -t benchmarks < <(
  [ -d "$build/bench" ] &&
    find "$build/bench" -path '*/CMakeFiles' -prune -o -type f -perm -u+x -print | sort)
# Google Benchmark programs are run here; any other program under bench/ is
# a count program for callgrind (it prints "N <units>" last), which the
# table runs under callgrind itself.
is_google_benchmark() {
  readelf -d "$1" 2>/dev/null | grep -q 'NEEDED.*libbenchmark' ||
    grep -qa -- benchmark_filter "$1"
}
: >"$results/count-programs.txt"
for binary in "${benchmarks[@]}"; do
  # Only programs: a script or data file copied into the build is no benchmark.
  [ "$(head -c 4 "$binary" | od -An -c | tr -d ' ')" = 177ELF ] || continue
  relative=${binary#"$build/bench/"}
  key=${relative//\//__}
  if ! is_google_benchmark "$binary"; then
    echo "$relative" >>"$results/count-programs.txt"
    continue
  fi
  echo "== $relative" >&2
  arguments=(--benchmark_out="$results/gbench/$key.json" --benchmark_out_format=json)
  [ -n "$filter" ] && arguments+=(--benchmark_filter="$filter")
  [ -n "$min_time" ] && arguments+=(--benchmark_min_time="$min_time")
  if ! "$binary" "${arguments[@]}" </dev/null >"$results/gbench/$key.log" 2>&1; then
    echo "   failed; see $results/gbench/$key.log" >&2
    echo "$relative" >>"$results/gbench/failed.txt"
  fi
done

# --- whole-process timings ---
# The converter's own timing scripts (bench/converter/*.sh, *.py) get the
# program as their first argument and the paths in the environment; their
# output, standard error included, is shown as it is. The table then times a
# few conversions of the sample tunes itself.
korven=$(find "$build" -path '*/CMakeFiles' -prune -o -type f -name korven -perm -u+x -print | head -n 1)
lintor=$(find "$build" -path '*/CMakeFiles' -prune -o -type f -name lintor -perm -u+x -print | head -n 1)
export KORVEN_BIN=$korven LINTOR_BIN=$lintor KORVEN_BUILD_DIR=$build
shopt -s nullglob
scripts=("$project"/bench/converter/*.sh "$project"/bench/converter/*.py)
shopt -u nullglob
for script in "${scripts[@]}"; do
  name=$(basename "$script")
  echo "== bench/converter/$name" >&2
  case "$script" in
    *.py) runner=(python3 "$script") ;;
    *) runner=(bash "$script") ;;
  esac
  [ -n "$korven" ] && runner+=("$korven")
  if ! "${runner[@]}" </dev/null >"$results/process/$name.out" 2>&1; then
    echo "(bench/converter/$name failed)" >>"$results/process/$name.out"
  fi
done

report_arguments=(--build "$build" --results "$results")
[ "$callgrind" -eq 1 ] && command -v valgrind >/dev/null 2>&1 && report_arguments+=(--callgrind)
report_arguments+=(--time-processes)
python3 "$project/bench/report.py" "${report_arguments[@]}"
