#!/usr/bin/env bash
# Configures the tree with BUILD_TESTING=OFF in a scratch folder: it must configure, and
# define no test, test helper or test support target (every tests/ folder joins through
# pvo_tests()).
#   without_tests.sh SOURCE CXX
set -euo pipefail
source=$1 cxx=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$source" -B "$work" -G Ninja -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER="$cxx" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; exit 1; }
targets=$(ninja -C "$work" -t targets all)
if grep -E '(_test|pvotestsupport|testbin/|bench_)[^:]*:' <<<"$targets" | head -n5 | grep .; then
  echo "targets of tests are defined with BUILD_TESTING=OFF" >&2
  exit 1
fi
grep -q '^bin/sorvellhost:' <<<"$targets"
[[ ! -e "$work/CTestTestfile.cmake" ]]
