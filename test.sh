#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   ./test.sh            the default build (RelWithDebInfo)
#   ./test.sh asan       the AddressSanitizer/UBSan build (third-party leaks suppressed
#                        by scripts/sanitizers/lsan.supp; any UBSan report fails its test)
# CTEST_PARALLEL_LEVEL sets how many tests run at once (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")"
preset=${1:-default}
./scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
jobs=${CTEST_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
ctest --preset "$preset" --output-on-failure -j "$jobs"
