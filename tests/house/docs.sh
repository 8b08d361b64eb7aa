#!/usr/bin/env bash
# The pages read as Markdown, not as what a code formatter made of them: each starts with a
# heading, no code fence is left open, no other top-level heading stands outside a fence, and
# no figure or command is split the way a C++ formatter splits them ("5, 000", "0.018 - 0.023",
# "xmllint-- stream", "16 : missed", "#word").
#   tests/house/docs.sh PAGE...
set -uo pipefail
(($# > 0)) || { echo "usage: docs.sh PAGE..." >&2; exit 2; }
status=0
for page in "$@"; do
  if ! head -n 1 "$page" | grep -qE '^# [^ ]'; then
    echo "docs: $page:1: the page does not start with a heading ('# Title')" >&2
    status=1
  fi
  report=$(awk -v page="$page" '
    /^ *```/ { fence = !fence; opened = NR; next }
    fence { next }
    NR > 1 && /^# / { print page ":" NR ": a second top-level heading: " $0 }
    /^#[^# !]/ { print page ":" NR ": a heading without its space: " $0 }
    /(^|[^0-9])[0-9]{1,2}, [0-9]{3}([^0-9]|$)|[0-9], 0[0-9][0-9]([^0-9]|$)/ { print page ":" NR ": a number split after its comma: " $0 }
    /[0-9] - [0-9]/ { print page ":" NR ": a range split around its dash: " $0 }
    /[A-Za-z0-9]-- [a-z]/ { print page ":" NR ": an option split from its dashes: " $0 }
    /[0-9a-z] : [a-z]/ { print page ":" NR ": a colon set apart: " $0 }
    END { if (fence) print page ":" opened ": a code fence is never closed" }
  ' "$page")
  if [[ -n "$report" ]]; then
    sed 's/^/docs: /' <<<"$report" >&2
    status=1
  fi
done
exit $status
