#!/usr/bin/env bash
# Builds the Debian package with CPack in a configured build folder and checks
# it as a user would get it: the control fields, the file list with owners and
# modes, and, unpacked into a temporary folder, the copyright file, the
# packaged programs and manual pages. When the sample tunes are at hand
# (KORVEN_SAMPLE_DIR from the environment or the build's cache, or
# ../shared/tunes beside the project), the packaged korven converts one tune
# and the packaged lintor decrunches one file, each on a copy.
#
#   packaging/check-package.sh [build-folder]     (default: build/test)
set -euo pipefail

build=$(realpath "${1:-build/test}")
cd "$(dirname "$0")/.."
project=$(pwd)

failed=0
fail() {
  echo "check-package: $*" >&2
  failed=1
}
die() {
  echo "check-package: $*" >&2
  exit 1
}

[ -f "$build/CPackConfig.cmake" ] ||
  die "$build is not a configured build folder (no CPackConfig.cmake)"
for tool in cpack dpkg-deb dpkg; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool is missing"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/korven-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== building the programs in $build"
cmake --build "$build" --parallel 6 >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log" >&2; die "the build failed"; }

echo "== cpack -G DEB"
(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; die "cpack failed"; }
shopt -s nullglob
debs=("$work"/out/*.deb)
shopt -u nullglob
[ ${#debs[@]} -eq 1 ] || die "expected one .deb from cpack, found ${#debs[@]}"
deb=${debs[0]}
cp "$deb" "$build/"
echo "package: $build/$(basename "$deb")"

# --- control fields ---
field() { dpkg-deb -f "$deb" "$1"; }
arch=$(dpkg --print-architecture)
[ "$(field Package)" = korven ] || fail "Package is '$(field Package)', not korven"
# The release version the build generated from its project version.
release=$(sed -n 's/.*kVersion = "\(.*\)";.*/\1/p' "$build/generated/release_version.h")
[ -n "$release" ] || die "no release version in $build/generated/release_version.h"
[ "$(field Version)" = "$release" ] || fail "Version is '$(field Version)', not $release"
[ "$(field Section)" = sound ] || fail "Section is '$(field Section)', not sound"
[ "$(field Architecture)" = "$arch" ] ||
  fail "Architecture is '$(field Architecture)', not $arch"
[[ "$(field Maintainer)" =~ ^.+\ \<.+\>$ ]] ||
  fail "Maintainer '$(field Maintainer)' is not of the form 'Name <address>'"
[ -n "$(field Description)" ] || fail "the package has no Description"
depends=$(field Depends)
# names_package NAME: Depends names the package NAME (any version, or an
# alternative of it).
names_package() {
  local entry
  for entry in $(printf '%s\n' "$depends" | sed 's/[,|]/\n/g' | sed 's/(.*)//; s/:.*//'); do
    [ "$entry" = "$1" ] && return 0
  done
  return 1
}
names_package libc6 || fail "Depends ('$depends') does not name libc6"
names_package libmd0 || fail "Depends ('$depends') does not name libmd0 (MD5 digests)"
names_package libflac12 || fail "Depends ('$depends') does not name libflac12 (FLAC output)"
names_package libebur128-1 || fail "Depends ('$depends') does not name libebur128-1 (loudness)"
dpkg-deb -f "$deb" Package Version Section Architecture Maintainer Depends

# --- contents: every file and folder under /usr, owned by root, modes fixed ---
dpkg-deb -c "$deb" >"$work/contents"
while read -r mode owner _size _date _time path _rest; do
  [ "$owner" = root/root ] || fail "$path is owned by $owner"
  case "$path" in
    ./ | ./usr/*) ;;
    *) fail "$path lies outside /usr" ;;
  esac
  case "$mode" in
    d*) [ "$mode" = drwxr-xr-x ] || fail "folder $path has mode $mode" ;;
    -*)
      case "$path" in
        ./usr/bin/*) want=-rwxr-xr-x ;;
        *) want=-rw-r--r-- ;;
      esac
      [ "$mode" = "$want" ] || fail "$path has mode $mode, not $want"
      ;;
    *) fail "$path is neither a file nor a folder ($mode)" ;;
  esac
done <"$work/contents"

has_file() {
  awk '{ print $6 }' "$work/contents" | grep -qx -- "$1"
}
for path in ./usr/bin/korven ./usr/bin/lintor ./usr/share/doc/korven/README.md \
  ./usr/share/doc/korven/NEWS.md ./usr/share/doc/korven/copyright; do
  has_file "$path" || fail "the package lacks $path"
done
for page in korven lintor; do
  has_file "./usr/share/man/man1/$page.1.gz" || has_file "./usr/share/man/man1/$page.1" ||
    fail "the package lacks the manual page $page.1"
done

# --- unpacked: the programs start, the pages render ---
root="$work/root"
dpkg-deb -x "$deb" "$root"

# The copyright file: the machine-readable format, with the holders and the
# licence text of LICENSE (its text after the copyright line, each line
# indented by one space, an empty line written as " .").
copyright=$root/usr/share/doc/korven/copyright
if [ -f "$copyright" ]; then
  [ "$(head -n 1 "$copyright")" = \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "the copyright file is not in the machine-readable format"
  holders=$(sed -n 's/^Copyright (c) //p' LICENSE)
  grep -qxF "Copyright: $holders" "$copyright" ||
    fail "the copyright file does not name the holders '$holders'"
  sed '1,/^Copyright (c) /d' LICENSE | sed '/./,$!d; s/^$/./; s/^/ /' >"$work/license-text"
  awk 'text { print } /^License: / && ++seen == 2 { text = 1 }' "$copyright" >"$work/copyright-text"
  if cmp -s "$work/license-text" "$work/copyright-text"; then
    echo "ok: the copyright file holds LICENSE"
  else
    fail "the licence text of the copyright file differs from LICENSE:"
    diff "$work/license-text" "$work/copyright-text" | sed 's/^/    /' >&2 || true
  fi
fi

# expect_run NAME STATUS TEXT COMMAND...: the command, run with no terminal
# on standard input, exits with STATUS and prints a line containing TEXT.
expect_run() {
  local name=$1 want_status=$2 want_text=$3
  shift 3
  local status=0
  "$@" </dev/null >"$work/$name.out" 2>&1 || status=$?
  if [ "$status" -ne "$want_status" ]; then
    fail "$name exited with $status, not $want_status; it printed:"
    sed 's/^/    /' "$work/$name.out" >&2
  elif ! grep -qF -- "$want_text" "$work/$name.out"; then
    fail "$name did not print '$want_text'; it printed:"
    sed 's/^/    /' "$work/$name.out" >&2
  else
    echo "ok: $name (exit $status)"
  fi
}

# A program linked with the C++ library needs its package.
if command -v readelf >/dev/null 2>&1; then
  for program in "$root"/usr/bin/*; do
    if readelf -d "$program" 2>/dev/null | grep -q 'NEEDED.*libstdc++'; then
      names_package libstdc++6 ||
        fail "$(basename "$program") needs libstdc++, Depends ('$depends') does not name libstdc++6"
    fi
  done
fi

if [ -x "$root/usr/bin/korven" ]; then
  expect_run "korven without arguments" 255 \
    "Syntax: korven <inputfile> [-|/<commands>] [outputfile]" "$root/usr/bin/korven"
fi
if [ -x "$root/usr/bin/lintor" ]; then
  expect_run "lintor without arguments" 255 \
    " Syntax: lintor <inputfile(s)>" "$root/usr/bin/lintor"
fi

if command -v man >/dev/null 2>&1; then
  for page in "$root"/usr/share/man/man1/*; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
    [ -z "$warnings" ] || fail "$(basename "$page") in the package: $warnings"
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^NAME' ||
      fail "$(basename "$page") in the package does not render"
  done
fi

# --- a real tune and a real crunched file, on copies ---
# The sample folder: the environment's, else the build's cache entry, else
# the usual place beside the project.
samples=${KORVEN_SAMPLE_DIR:-}
if [ -z "$samples" ]; then
  samples=$(sed -n 's/^KORVEN_SAMPLE_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
fi
samples=${samples:-$project/../shared/tunes}
tune=$samples/psid/Commando.sid
crunched=$samples/pp20/mod.chip1.pp
if [ -x "$root/usr/bin/korven" ] && [ -f "$tune" ]; then
  mkdir -p "$work/tune"
  cp "$tune" "$work/tune/Commando.sid"
  chmod u+w "$work/tune/Commando.sid"
  # One second at 4000 Hz in mono: 4000 sample bytes and 119 bytes of
  # header and information chunk.
  expect_run "korven Commando.sid -t1 -f4000" 0 "Output file" \
    "$root/usr/bin/korven" "$work/tune/Commando.sid" -t1 -f4000
  wav=$work/tune/Commando.wav
  if [ -f "$wav" ]; then
    size=$(stat -c %s "$wav")
    [ "$size" -eq 4119 ] || fail "Commando.wav has $size bytes, not 4119"
    [ "$(head -c 4 "$wav")" = RIFF ] || fail "Commando.wav does not begin with RIFF"
    [ "$(dd if="$wav" bs=1 skip=8 count=4 status=none)" = WAVE ] ||
      fail "Commando.wav is not a WAVE file"
  else
    fail "korven wrote no Commando.wav"
  fi
else
  echo "skipped: converting a tune (no packaged korven or no $tune)"
fi
if [ -x "$root/usr/bin/lintor" ] && [ -f "$crunched" ]; then
  mkdir -p "$work/crunched"
  cp "$crunched" "$work/crunched/mod.chip1.pp"
  chmod u+w "$work/crunched/mod.chip1.pp"
  expect_run "lintor mod.chip1.pp" 0 "Done." \
    "$root/usr/bin/lintor" "$work/crunched/mod.chip1.pp"
  plain=$work/crunched/mod.chip1.pp
  # The file states its decrunched length in the upper three of its last
  # four bytes.
  want=$(tail -c 4 "$crunched" | od -An -tu1 | awk '{ print $1 * 65536 + $2 * 256 + $3 }')
  size=$(stat -c %s "$plain")
  [ "$size" -eq "$want" ] || fail "mod.chip1.pp has $size bytes after lintor, not $want"
  [ "$(head -c 4 "$plain")" != PP20 ] || fail "mod.chip1.pp is still crunched"
else
  echo "skipped: decrunching a file (no packaged lintor or no $crunched)"
fi

if [ "$failed" -ne 0 ]; then
  echo "check-package: FAILED" >&2
  exit 1
fi
echo "check-package: the package is fine"
