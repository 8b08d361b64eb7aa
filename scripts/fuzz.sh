#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset, clang) and runs each for a bounded time.
#   scripts/fuzz.sh [seconds-per-target] [target...]
#   scripts/fuzz.sh --replay [target...]   run each seed once, no fresh inputs (CI: the
#                                          same answer on every machine), from an
#                                          unoptimised build (fuzz-replay), cheaper to build
# Seeds come from fuzz/corpus/<target>/; what the fuzzer finds new goes to
# build/fuzz/corpus/<target>/, a failing input to build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
replay=no
case "${1:-}" in
  -h|--help) sed -n '2,8s/^# \{0,1\}//p' "$0"; exit 0 ;;
  --replay) replay=yes; shift ;;
  *) seconds=${1:-60}; shift || true ;;
esac
# The phase marks of test.sh (PVO_PHASE_LOG).
phase() { [[ -z "${PVO_PHASE_LOG:-}" ]] || echo "$1 $(date +%s.%N)" >>"$PVO_PHASE_LOG"; }
# Replaying a few hundred seeds once does not repay an optimised build.
preset=fuzz
[[ "$replay" == no ]] || preset=fuzz-replay
phase fuzz-build
# CI's clang pass (the replay) fails on a warning, as ./test.sh's g++ build does.
werror=()
[[ "$replay" == no ]] || werror=(-DPVO_WARNINGS_AS_ERRORS=ON)
cmake --preset "$preset" "${werror[@]}" >/dev/null
cmake --build --preset "$preset" ${PVO_FUZZ_JOBS:+-j "$PVO_FUZZ_JOBS"}
phase fuzz-run

# The same third-party leak list as the sanitizer test run.
export LSAN_OPTIONS="suppressions=$PWD/scripts/sanitizers/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

bin=build/$preset/bin/fuzz
targets=("$@")
if ((${#targets[@]} == 0)); then
  for f in "$bin"/fuzz_*; do targets+=("$(basename "$f")"); done
fi

failed=()
if [[ "$replay" == yes ]]; then
  for t in "${targets[@]}"; do
    log=build/$preset/$t.replay.log
    seeds=$(find "fuzz/corpus/$t" -type f | wc -l)
    # Files as arguments: libFuzzer runs each once and mutates nothing.
    if find "fuzz/corpus/$t" -type f -print0 | sort -z |
        xargs -0 -r "$bin/$t" -timeout=60 -rss_limit_mb=2048 >"$log" 2>&1; then
      echo "fuzz: $t replayed $seeds seeds, clean" >&2
    else
      echo "fuzz: $t FAILED on a seed (see $log)" >&2
      tail -40 "$log" >&2
      failed+=("$t")
    fi
  done
  if ((${#failed[@]} > 0)); then
    echo "fuzz: failures in ${failed[*]}" >&2
    exit 1
  fi
  exit 0
fi
mkdir -p build/fuzz/artifacts
for t in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$t
  mkdir -p "$corpus"
  log=build/fuzz/$t.log
  echo "fuzz: $t for ${seconds}s" >&2
  # -timeout: one input that takes this long is a hang; -rss_limit_mb: one that takes this much memory.
  if "$bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 \
      -artifact_prefix=build/fuzz/artifacts/"$t"- "$corpus" "fuzz/corpus/$t" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "fuzz: $t clean, ${runs:-?} inputs, corpus $(ls "$corpus" | wc -l) files" >&2
  else
    echo "fuzz: $t FAILED (see $log and build/fuzz/artifacts/)" >&2
    tail -40 "$log" >&2
    failed+=("$t")
  fi
done
if ((${#failed[@]} > 0)); then
  echo "fuzz: failures in ${failed[*]}" >&2
  exit 1
fi
