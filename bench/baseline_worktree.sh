# Sourced by the timing scripts that compare this tree with an earlier
# commit. It gives them a scratch folder $work and removes it when the
# script ends, with the baseline's temporary git worktree if one was made:
#   build_baseline ROOT COMMIT TARGET JOBS
# checks COMMIT out under $work/baseline (detached) and builds TARGET there
# with the release preset; the build lands in $work/baseline/build/release.
work=$(mktemp -d)
baseline_tree=
cleanup() {
  if [ -n "$baseline_tree" ]; then
    git -C "$root" worktree remove --force "$baseline_tree" >/dev/null 2>&1 || true
    git -C "$root" worktree prune >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

build_baseline() {
  baseline_tree=$work/baseline
  echo "(building the baseline $2 in a temporary worktree)" >&2
  git -C "$1" worktree add --detach "$baseline_tree" "$2" >/dev/null 2>&1
  (cd "$baseline_tree" && cmake --preset release >/dev/null &&
    cmake --build --preset release --target "$3" -j "$4" >/dev/null)
}
