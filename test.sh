#!/usr/bin/env bash
# Installs what is missing, builds everything (the tests and what ./run.sh left out)
# and runs every test.
#   ./test.sh            the default build (RelWithDebInfo); its tests replay every
#                        fuzz target's seeds; then the fuzz targets are built with clang
#                        and every seed is replayed through them (no fresh inputs)
#   ./test.sh asan       the AddressSanitizer/UBSan build (third-party leaks suppressed
#                        by scripts/sanitizers/lsan.supp; any UBSan report fails its test)
#   ./test.sh fuzz [s]   the fuzz targets only, s seconds each (default 60)
# PVO_SKIP_CLANG=1 leaves out the clang pass (for a quick local run; CI keeps it).
# CTEST_PARALLEL_LEVEL sets how many tests run at once (default: the number of cores).
# PVO_PHASE_LOG, when set, names a file that gets "<phase> <time>" as each phase begins
# (scripts/ci-time.sh reads it).
set -euo pipefail
cd "$(dirname "$0")"
preset=${1:-default}
phase() { [[ -z "${PVO_PHASE_LOG:-}" ]] || echo "$1 $(date +%s.%N)" >>"$PVO_PHASE_LOG"; }
phase packages
./scripts/install-deps.sh --tests
if [[ "$preset" == fuzz ]]; then
  exec ./scripts/fuzz.sh "${2:-60}"
fi
phase configure
# A warning fails the build here: none that g++ or clang sees comes back unnoticed.
cmake --preset "$preset" -DPVO_WARNINGS_AS_ERRORS=ON >/dev/null
phase build
cmake --build --preset "$preset"
phase tests
jobs=${CTEST_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
ctest --preset "$preset" --output-on-failure -j "$jobs"
if [[ "$preset" == default && "${PVO_SKIP_CLANG:-}" != 1 ]]; then
  # The second compiler: a break that g++ lets through fails here, the same on every machine.
  ./scripts/fuzz.sh --replay
fi
