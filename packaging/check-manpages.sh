#!/usr/bin/env bash
# Renders every manual page under man/ with all groff warnings on, for the
# UTF-8 and the ASCII terminal devices (man uses the second in the C locale),
# and through man itself at 80 columns; fails on any warning, on a rendered
# line wider than the terminal, and on a title line whose version is not the
# release version of CMakeLists.txt.
#
#   packaging/check-manpages.sh [page.1 ...]
set -euo pipefail

# Pages named on the command line are taken relative to the caller's folder.
pages=()
for page in "$@"; do
  pages+=("$(realpath "$page")")
done
cd "$(dirname "$0")/.."

if ! command -v groff >/dev/null 2>&1; then
  echo "check-manpages: groff is missing (package groff-base)" >&2
  exit 1
fi

if [ ${#pages[@]} -eq 0 ]; then
  shopt -s nullglob
  pages=(man/*.[1-8])
  shopt -u nullglob
fi
if [ ${#pages[@]} -eq 0 ]; then
  echo "check-manpages: no manual pages found" >&2
  exit 1
fi

# The release version: the project version of the build.
release=$(sed -n 's/^project(korven VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if [ -z "$release" ]; then
  echo "check-manpages: no project version in CMakeLists.txt" >&2
  exit 1
fi

failed=0
page_failed=0
report() {
  echo "check-manpages: $1" >&2
  failed=1
  page_failed=1
}

for page in "${pages[@]}"; do
  page_failed=0
  for device in utf8 ascii; do
    warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z -T"$device" "$page" 2>&1 || true)
    if [ -n "$warnings" ]; then
      report "$page (groff -T$device):"
      printf '%s\n' "$warnings" >&2
    fi
  done

  if command -v man >/dev/null 2>&1; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
    if [ -n "$warnings" ]; then
      report "$page (man --warnings):"
      printf '%s\n' "$warnings" >&2
    fi
  fi

  # Example blocks are not filled, so groff does not warn about them; the
  # width check catches an example line too long for an 80-column terminal.
  # (mawk counts bytes, so the width is measured by wc, which counts
  # characters in a UTF-8 locale.)
  wide=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -rLL=80n "$page" 2>/dev/null |
    sed 's/.\x08//g' | while IFS= read -r line; do
      [ "$(printf '%s' "$line" | LC_ALL=C.UTF-8 wc -L)" -le 80 ] || printf '%s\n' "$line"
    done)
  if [ -n "$wide" ]; then
    report "$page has rendered lines wider than 80 columns:"
    printf '%s\n' "$wide" >&2
  fi

  # whatis and apropos read the NAME line; lexgrog parses it as they do.
  if command -v lexgrog >/dev/null 2>&1; then
    lexgrog "$page" >/dev/null 2>&1 || report "$page has a NAME line that whatis cannot read"
  fi

  # The title line names the package and its release: .TH NAME 1 date "korven X".
  grep -q "^\.TH .* \"korven $release\"" "$page" ||
    report "$page: the .TH line does not give the release \"korven $release\""

  # The page must at least have the sections every page has.
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" "SEE ALSO"; do
    grep -q "^\.SH \"\{0,1\}$section\"\{0,1\}\$" "$page" ||
      report "$page has no $section section"
  done

  [ "$page_failed" -eq 0 ] && echo "check-manpages: $page renders cleanly"
done

exit "$failed"
