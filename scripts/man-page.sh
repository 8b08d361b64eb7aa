#!/usr/bin/env bash
# Writes a program's man page from its --help and --version with help2man. The NAME line
# is the first sentence of the help's first paragraph after the usage lines (a table's row,
# a word and then two blanks, is not one), without its asides in brackets. The build runs
# this with an empty environment, so a program whose --help needs a display, an engine or
# an installation fails the build here.
#   scripts/man-page.sh HELP2MAN PROGRAM PAGE
set -euo pipefail
if [[ "${1:-}" == --help || "${1:-}" == -h ]]; then
  sed -n '2,7s/^# \{0,1\}//p' "$0"
  exit 0
fi
if (($# != 3)); then
  echo "usage: scripts/man-page.sh HELP2MAN PROGRAM PAGE" >&2
  exit 2
fi
help2man=$1 program=$2 page=$3
name=$(basename "$program")
help=$("$program" --help) || { echo "man-page: $name --help failed" >&2; exit 1; }
summary=$(awk '
  !started && /^[Uu]sage:/ { usage = 1; next }
  !started && usage && /^[ \t]/ { next }
  !started && !NF { next }
  !started && /^[^ \t]+  / { next }
  { started = 1 }
  started && !NF { exit }
  started { sub(/^[ \t]+/, ""); text = text (text == "" ? "" : " ") $0 }
  END {
    while (match(text, / ?\([^()]*\)/)) text = substr(text, 1, RSTART - 1) substr(text, RSTART + RLENGTH)
    if (match(text, /(\.|:)( |$)/)) text = substr(text, 1, RSTART - 1)
    print text
  }' <<<"$help")
[[ -n "$summary" ]] || { echo "man-page: $name --help has no line that says what it does" >&2; exit 1; }
tmp=$page.tmp
"$help2man" --no-info --name="$summary" --output="$tmp" "$program"
mv "$tmp" "$page"
