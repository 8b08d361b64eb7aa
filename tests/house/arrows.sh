#!/usr/bin/env bash
# The roads of docs/architecture.md are true of the build: in each road, "A → B" holds where
# A links B. A library drawn as `libX` is a shared library of the build; a plain name of the
# library graph is one of its static or object libraries; a program is one of bin/. Between
# libraries the arrows are checked against docs/images/libraries.dot (kept current by
# scripts/library-graph.sh --check), from a program against what its file needs.
#   tests/house/arrows.sh ARCHITECTURE_MD LIBRARIES_DOT BUILD_DIR
set -uo pipefail
page=${1:?usage: arrows.sh ARCHITECTURE_MD LIBRARIES_DOT BUILD_DIR}
dot=${2:?usage: arrows.sh ARCHITECTURE_MD LIBRARIES_DOT BUILD_DIR}
build=${3:?usage: arrows.sh ARCHITECTURE_MD LIBRARIES_DOT BUILD_DIR}

# Each road a line of "FROM TO" pairs: an arrow goes from the last name before it to each
# name after it up to the next arrow; words in parentheses say what a step does and are left
# out; a ";" starts another road.
pairs=$(awk '
  /^## The roads as paths through the libraries/ { on = 1; next }
  on && /^## / { on = 0 }
  !on { next }
  /^- / { if (road != "") print road; road = $0; next }
  /^  / && road != "" { road = road " " $0; next }
  { if (road != "") print road; road = "" }
  END { if (road != "") print road }
' "$page" | sed -e 's/([^()]*)//g' -e 's/;/\n/g' | awk '
  {
    n = split($0, steps, "→")
    prev = ""
    for (i = 1; i <= n; i++) {
      m = 0; s = steps[i]; delete names
      while (match(s, /`[^`]*`/)) { names[++m] = substr(s, RSTART + 1, RLENGTH - 2); s = substr(s, RSTART + RLENGTH) }
      if (prev != "") for (j = 1; j <= m; j++) print prev, names[j]
      if (m > 0) prev = names[m]
    }
  }')
[[ -n "$pairs" ]] || { echo "arrows: no road found in $page" >&2; exit 1; }

node() { grep -qE "^  \"$1\"( |;)" "$dot"; }
edge() { grep -qE "^  \"$1\" -> \"$2\";" "$dot"; }
status=0
kind() {
  local name=$1
  if [[ $name == lib* ]] && node "${name#lib}"; then
    if [[ -e "$build/lib/$name.so" ]]; then echo shared; else echo notshared; fi
  elif node "$name"; then
    if [[ -e "$build/lib/lib$name.so" ]]; then echo plainshared; else echo library; fi
  elif [[ -x "$build/bin/$name" ]]; then
    echo program
  elif [[ $name == lib* ]]; then
    echo nolibrary
  else
    echo other  # a class or a function the road names on its way
  fi
}
declare -A told
while read -r from to; do
  kf=$(kind "$from"); kt=$(kind "$to")
  for n in "$from:$kf" "$to:$kt"; do
    [[ -z "${told[${n%%:*}]:-}" ]] || continue
    told[${n%%:*}]=1
    case "${n#*:}" in
      notshared) echo "arrows: \`${n%%:*}\` is drawn as a shared library, but the build makes no ${n%%:*}.so" >&2; status=1 ;;
      plainshared) echo "arrows: \`${n%%:*}\` is a shared library; draw it as \`lib${n%%:*}\`" >&2; status=1 ;;
      nolibrary) echo "arrows: \`${n%%:*}\` in a road is no library of the build" >&2; status=1 ;;
    esac
  done
  a=$from b=$to
  [[ $kf == shared || $kf == notshared ]] && a=${from#lib}
  [[ $kt == shared || $kt == notshared ]] && b=${to#lib}
  case "$kf:$kt" in
    program:*) ;;
    other:* | *:other | nolibrary:* | *:nolibrary) ;;
    *:program) echo "arrows: the road draws \`$from\` → the program \`$to\`" >&2; status=1 ;;
    *)
      edge "$a" "$b" || { echo "arrows: the road draws \`$from\` → \`$to\`, but $a does not link $b" >&2; status=1; } ;;
  esac
  case "$kf:$kt" in
    program:shared)
      # Read whole first: grep leaving at its match could end readelf by SIGPIPE under pipefail.
      needs=$(readelf -d "$build/bin/$from" 2>/dev/null)
      grep -qE "NEEDED.*\[$to\.so(\.[0-9]+)*\]" <<<"$needs" ||
        { echo "arrows: the road draws \`$from\` → \`$to\`, but the program does not load $to.so" >&2; status=1; } ;;
  esac
done <<<"$pairs"
exit $status
