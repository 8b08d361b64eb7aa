#!/usr/bin/env bash
# The main job's package list leaves out what only the tests use, and the tests' list
# holds the main job's as well.
#   tests/house/deps.sh SOURCE_DIR
set -euo pipefail
src=$1
main=$(bash "$src/scripts/install-deps.sh" --list)
all=$(bash "$src/scripts/install-deps.sh" --tests --list)
failed=0
for p in clang clang-format chromium default-jdk-headless; do
  if grep -qxF "$p" <<<"$main"; then
    echo "install-deps.sh installs $p for ./run.sh, which does not need it" >&2
    failed=1
  fi
  grep -qxF "$p" <<<"$all" || { echo "install-deps.sh --tests leaves out $p" >&2; failed=1; }
done
for p in $main; do
  grep -qxF "$p" <<<"$all" || { echo "install-deps.sh --tests leaves out $p of the main job" >&2; failed=1; }
done
grep -q 'install-deps.sh --tests' "$src/test.sh" || { echo "test.sh does not install the tests' packages" >&2; failed=1; }
if grep -q 'install-deps.sh --tests' "$src/run.sh"; then
  echo "run.sh installs the tests' packages" >&2
  failed=1
fi
exit $failed
