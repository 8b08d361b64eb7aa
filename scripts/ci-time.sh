#!/usr/bin/env bash
# Times CI as a two-core machine runs it: a clean clone of a commit, pinned to two
# processors, the build and the tests told they have 2 jobs, no compiler cache.
#   scripts/ci-time.sh [--cpus LIST] [--only ci|run] [--keep] [COMMIT]
# COMMIT defaults to HEAD of this repository (what is not committed is not timed).
# Prints the wall time of each phase of .ci/run (package check, configure, build,
# tests, the clang pass) and the total, and the processor time the run used: half of
# it is what two processors of its own would need at best, however busy the rest of
# this machine is. Then a newcomer's first ./run.sh from another clean clone, each
# against its bound. --cpus picks the two processors (default 0,1); --keep leaves
# the clones (their paths are printed). Exits 1 when a phase fails.
set -euo pipefail
cpus=0,1
only=
keep=no
commit=
while (($# > 0)); do
  case "$1" in
    --cpus) cpus=$2; shift ;;
    --only) only=$2; shift ;;
    --keep) keep=yes ;;
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "ci-time.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) commit=$1 ;;
  esac
  shift
done
if [[ -n "$only" && "$only" != ci && "$only" != run ]]; then
  echo "ci-time.sh: --only takes ci or run" >&2
  exit 2
fi
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse --verify "${commit:-HEAD}^{commit}")
command -v taskset >/dev/null || { echo "ci-time.sh: taskset (util-linux) is needed" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ci-time.XXXXXX")
if [[ "$keep" == no ]]; then trap 'rm -rf "$work"' EXIT; fi

# What a two-core machine is told; the compiler cache would time an earlier build.
export CCACHE_DISABLE=1 CMAKE_BUILD_PARALLEL_LEVEL=2 CTEST_PARALLEL_LEVEL=2 PVO_FUZZ_JOBS=2

clone() {
  git clone --quiet --no-local --no-checkout "$repo" "$1"
  git -C "$1" checkout --quiet --detach "$commit"
}
# secs FROM TO: whole seconds between two "date +%s.%N" times.
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%d", b - a + 0.5 }'; }
mmss() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
# row NAME SECONDS [BOUND-SECONDS]
row() {
  local verdict=""
  if [[ -n "${3:-}" ]]; then
    if (($2 <= $3)); then verdict="within $(mmss "$3")"; else verdict="OVER $(mmss "$3")"; fi
  fi
  printf '  %-16s %7s  %s\n' "$1" "$(mmss "$2")" "$verdict"
}

echo "ci-time: commit $(git -C "$repo" log -1 --format='%h %s' "$commit" | cut -c1-70)"
echo "ci-time: $(date -u '+%Y-%m-%d %H:%M UTC'), nproc $(nproc) on this machine, pinned to $cpus; load:$(uptime | sed 's/.*load average://')"
status=0

if [[ "$only" != run ]]; then
  src=$work/ci
  clone "$src"
  log=$work/ci.log
  phases=$work/ci.phases
  echo "ci-time: .ci/run in $src (output in $log)"
  start=$(date +%s.%N)
  # A subshell, so that its "times" counts the processor time of this run alone.
  if ! (PVO_PHASE_LOG=$phases taskset -c "$cpus" "$src/.ci/run" >"$log" 2>&1 && times >"$work/ci.times"); then
    status=1
    tail -n 30 "$log" >&2
    echo "ci-time: .ci/run failed" >&2
  fi
  end=$(date +%s.%N)
  # Each line of the phase log is "<name> <epoch seconds>", written as the phase begins.
  touch "$phases"
  names=(); stamps=()
  while read -r n t; do names+=("$n"); stamps+=("$t"); done <"$phases"
  stamps+=("$end")
  declare -A bound=([build]=840)
  declare -A label=([packages]="package check" [configure]=configure [build]=build [tests]=tests
                    [fuzz-build]="clang fuzz build" [fuzz-run]="seed replay")
  echo "ci-time: .ci/run on two processors"
  fuzz=0
  for i in "${!names[@]}"; do
    d=$(secs "${stamps[i]}" "${stamps[i + 1]}")
    row "${label[${names[i]}]:-${names[i]}}" "$d" "${bound[${names[i]}]:-}"
    [[ "${names[i]}" == fuzz-* ]] && fuzz=$((fuzz + d))
  done
  ((fuzz > 0)) && row "clang pass" "$fuzz"
  row total "$(secs "$start" "$end")" 1200
  # What the run's processes used, user and system, halved: the wall time two processors of
  # their own would need, however busy the rest of this machine was while timing.
  if [[ -s "$work/ci.times" ]]; then
    cpu=$(sed -n 2p "$work/ci.times" | awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); t += p[1] * 60 + p[2] } printf "%d", t + 0.5 }')
    row "processor time" "$cpu"
    row "  on two, at best" "$((cpu / 2))" 1200
  fi
  grep -E '^[0-9]+% tests passed|tests failed' "$log" | sed 's/^/  /' || true
fi

if [[ "$only" != ci ]]; then
  src=$work/run
  clone "$src"
  log=$work/run.log
  echo "ci-time: a newcomer's first ./run.sh in $src (output in $log)"
  start=$(date +%s.%N)
  if ! taskset -c "$cpus" "$src/run.sh" >"$log" 2>&1; then
    status=1
    tail -n 30 "$log" >&2
    echo "ci-time: ./run.sh failed" >&2
  fi
  end=$(date +%s.%N)
  row "first ./run.sh" "$(secs "$start" "$end")" 480
fi
echo "ci-time: load at the end:$(uptime | sed 's/.*load average://')"
[[ "$keep" == yes ]] && echo "ci-time: the clones are kept in $work"
exit "$status"
