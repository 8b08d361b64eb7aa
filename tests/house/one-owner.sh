#!/usr/bin/env bash
# Each private format has one owner: the journal of filings is written and read only through
# mail/journal.h, and the records engine's store is queried only in the engine's own folder
# (servers/records-engine, whose listing.h serves pvosetup list). Tests, test support and
# benchmarks may look inside.
#   tests/house/one-owner.sh SOURCE_DIR
set -euo pipefail
src=${1:?usage: one-owner.sh SOURCE_DIR}
cd "$src"
products() {
  git ls-files -- '*.cpp' '*.h' 2>/dev/null ||
    find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||'
}
status=0
while IFS= read -r f; do
  case "$f" in
    build/* | */tests/* | tests/* | testsupport/* | bench/* | fuzz/*) continue ;;
  esac
  if [[ "$f" != mail/journal.h ]] && grep -qE 'logs/filings|"filings"|"plan records |"record " \+|"undone"' "$f"; then
    echo "one-owner: $f reads or writes the journal of filings itself (use mail/journal.h)" >&2
    status=1
  fi
  if [[ "$f" != servers/records-engine/* ]] &&
    grep -qE '(FROM|JOIN) (component|definition|value|link|view|perm|principal)( |$|")' "$f"; then
    echo "one-owner: $f queries the records engine's tables (use servers/records-engine/listing.h)" >&2
    status=1
  fi
done < <(products)
exit $status
