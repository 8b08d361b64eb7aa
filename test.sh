#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   ./test.sh            the default build (RelWithDebInfo)
#   ./test.sh asan       the AddressSanitizer/UBSan build
set -euo pipefail
cd "$(dirname "$0")"
preset=${1:-default}
./scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
jobs=$(nproc 2>/dev/null || echo 2)
ctest --preset "$preset" --output-on-failure -j "$jobs"
