#!/usr/bin/env bash
# Style checks of the C++ sources; nothing is rewritten.
#
#   format  every C++ file of the project (.cc, .h) must be laid out as
#           clang-format lays it out by .clang-format (clang-format --dry-run
#           -Werror); the files that are not are listed.
#   tidy    clang-tidy with the checks of .clang-tidy over every project
#           source in the compile database of a configured build folder
#           (CMAKE_EXPORT_COMPILE_COMMANDS), the project's own headers
#           included; prints each finding once and a count per check.
#
#   packaging/check-style.sh [format|tidy|all] [build-folder]
#                                        (default: all, build/test)
#
# Exit status 0 when clean, 1 on any finding or when a tool is missing.
# KORVEN_STYLE_JOBS sets the number of clang-tidy processes (default: the
# number of processors).
set -euo pipefail

what=${1:-all}
build=${2:-build/test}
case "$what" in
  format | tidy | all) ;;
  *)
    echo "usage: $0 [format|tidy|all] [build-folder]" >&2
    exit 1
    ;;
esac
build=$(realpath -m "$build")
cd "$(dirname "$0")/.."
project=$(pwd)

failed=0
work=$(mktemp -d "${TMPDIR:-/tmp}/korven-style.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The project's C++ files: those git knows (tracked, or new and not ignored),
# else every one outside the build folders.
cxx_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard -- '*.cc' '*.h' |
      while IFS= read -r -d '' file; do
        [ -f "$file" ] && printf '%s\0' "$file"
      done
  else
    find . -mindepth 1 \( -name 'build*' -o -name '.*' \) -prune -o \
      \( -name '*.cc' -o -name '*.h' \) -type f -print0
  fi
}

check_format() {
  if ! command -v clang-format >/dev/null 2>&1; then
    echo "check-style: clang-format is missing (package clang-format)" >&2
    return 1
  fi
  local files=() unformatted=()
  mapfile -d '' files < <(cxx_files | sort -z)
  for file in "${files[@]}"; do
    clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("${file#./}")
  done
  if [ ${#unformatted[@]} -gt 0 ]; then
    echo "check-style: ${#unformatted[@]} of ${#files[@]} files are not formatted" \
      "(clang-format -i FILE; clang-format --dry-run FILE shows where):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    return 1
  fi
  echo "check-style: ${#files[@]} files formatted as .clang-format says"
}

check_tidy() {
  local database=$build/compile_commands.json
  for tool in clang-tidy python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "check-style: $tool is missing" >&2
      return 1
    fi
  done
  if [ ! -f "$database" ]; then
    echo "check-style: $database does not exist (configure the build first)" >&2
    return 1
  fi

  # The database's sources that lie in the project, outside the build folder.
  local sources=()
  mapfile -d '' sources < <(python3 - "$database" "$project" "$build" <<'EOF'
import json, os, sys
database, project, build = sys.argv[1:]
seen = set()
for entry in json.load(open(database)):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    inside = os.path.commonpath([path, project]) == project
    in_build = os.path.commonpath([path, build]) == build
    if inside and not in_build and path not in seen:
        seen.add(path)
        sys.stdout.write(path + "\0")
EOF
  )
  if [ ${#sources[@]} -eq 0 ]; then
    echo "check-style: $database names no project sources" >&2
    return 1
  fi

  # Findings in the project's headers count too: every top folder but the
  # build folders (and hidden ones).
  local folders
  folders=$(find . -mindepth 1 -maxdepth 1 -type d ! -name 'build*' ! -name '.*' \
    -printf '%f\n' | sort | paste -sd '|')
  local header_filter="^${project}/(${folders})/"

  echo "check-style: clang-tidy over ${#sources[@]} sources of $database"
  # One output file per source; -Wno-error keeps the build's -Werror from
  # turning clang's own warnings into errors (the fuzz build compiles with
  # clang and -Werror already).
  local jobs=${KORVEN_STYLE_JOBS:-$(nproc)}
  # shellcheck disable=SC2016  # the inner shell expands its own arguments
  printf '%s\0' "${sources[@]}" | xargs -0 -P "$jobs" -I '{}' \
    sh -c 'out=$1/$(printf %s "$2" | md5sum | cut -c1-16)
           clang-tidy -p "$3" --quiet --header-filter="$4" --extra-arg=-Wno-error "$2" \
             >"$out.out" 2>"$out.err" || echo "$2" >"$out.failed"' \
    sh "$work" '{}' "$build" "$header_filter"

  # Sources clang-tidy could not analyse at all (compile errors).
  local broken=0 record
  for record in "$work"/*.failed; do
    [ -e "$record" ] || continue
    broken=1
    echo "check-style: clang-tidy failed on $(cat "$record"):" >&2
    cat "${record%.failed}.out" "${record%.failed}.err" >&2
  done

  # Each finding once (a header's findings come from every source that
  # includes it), with its notes and source lines, then the counts.
  python3 - "$project" "$work" <<'EOF' || broken=1
import glob, os, re, sys
project, work = sys.argv[1:]
start = re.compile(r"^(/[^:]+):(\d+):(\d+): (warning|error): (.*?)(?: \[([^\]]+)\])?$")
findings = {}
for name in sorted(glob.glob(os.path.join(work, "*.out"))):
    current = None
    for line in open(name, errors="replace").read().splitlines():
        match = start.match(line)
        if match:
            key = match.group(1, 2, 3, 5)
            current = None if key in findings else key
            if current:
                findings[current] = {"checks": (match.group(6) or "clang").split(","),
                                     "lines": [line]}
        elif current:
            findings[current]["lines"].append(line)
counts = {}
for key in sorted(findings, key=lambda k: (k[0], int(k[1]), int(k[2]))):
    print("\n".join(findings[key]["lines"]).replace(project + "/", ""))
    for check in findings[key]["checks"]:
        counts[check] = counts.get(check, 0) + 1
if findings:
    print(f"check-style: {len(findings)} clang-tidy findings:", file=sys.stderr)
    for check, count in sorted(counts.items(), key=lambda item: (-item[1], item[0])):
        print(f"  {count:5d}  {check}", file=sys.stderr)
    sys.exit(1)
print("check-style: no clang-tidy findings")
EOF
  return "$broken"
}

if [ "$what" != tidy ]; then
  check_format || failed=1
fi
if [ "$what" != format ]; then
  check_tidy || failed=1
fi
exit "$failed"
