#!/usr/bin/env bash
# CI's builds fail on a compiler warning: ./test.sh configures with PVO_WARNINGS_AS_ERRORS on,
# and so does the clang pass of scripts/fuzz.sh --replay.
#   tests/house/warnings.sh SOURCE_DIR
set -euo pipefail
src=${1:?usage: warnings.sh SOURCE_DIR}
status=0
grep -q 'cmake --preset "$preset" -DPVO_WARNINGS_AS_ERRORS=ON' "$src/test.sh" ||
  { echo "warnings: ./test.sh does not configure with -DPVO_WARNINGS_AS_ERRORS=ON" >&2; status=1; }
grep -q 'werror=(-DPVO_WARNINGS_AS_ERRORS=ON)' "$src/scripts/fuzz.sh" &&
  grep -q 'cmake --preset "$preset" "${werror\[@\]}"' "$src/scripts/fuzz.sh" ||
  { echo "warnings: scripts/fuzz.sh --replay does not configure with -DPVO_WARNINGS_AS_ERRORS=ON" >&2; status=1; }
grep -q 'list(APPEND PVO_WARNING_FLAGS -Werror)' "$src/CMakeLists.txt" ||
  { echo "warnings: PVO_WARNINGS_AS_ERRORS adds no -Werror in CMakeLists.txt" >&2; status=1; }
exit $status
