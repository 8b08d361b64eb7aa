#!/usr/bin/env bash
# Writes the picture of the tree's library graph from the build itself: which library
# links which (public and private links alike; outside libraries left out).
#   scripts/library-graph.sh           write docs/images/libraries.dot and, with
#                                      graphviz's dot, docs/images/libraries.svg
#   scripts/library-graph.sh --check   exit 1 when docs/images/libraries.dot is stale
set -euo pipefail
cd "$(dirname "$0")/.."
check=no
case "${1:-}" in
  --check) check=yes ;;
  -h|--help) sed -n '2,6s/^# \{0,1\}//p' "$0"; exit 0 ;;
  "") ;;
  *) echo "library-graph.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/library-graph.XXXXXX")
trap 'rm -rf "$work"' EXIT
# A configure of its own, without the tests, so that the graph is the product's alone.
cmake -S . -B "$work/build" -G Ninja -DBUILD_TESTING=OFF --graphviz="$work/cmake.dot" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; exit 1; }

# CMake's nodes are numbered; ours are the shared, static and object libraries.
{
  echo '// The libraries of this tree and what each links, made by scripts/library-graph.sh;'
  echo '// an arrow points from a library to one it links.'
  echo 'digraph libraries {'
  echo '  rankdir = TB;'
  echo '  node [shape = box, fontname = "Helvetica", fontsize = 10];'
  awk '
    /^ *"node[0-9]+" \[ label = / {
      match($0, /"node[0-9]+"/); id = substr($0, RSTART, RLENGTH)
      match($0, /label = "[^"]*"/); name = substr($0, RSTART + 9, RLENGTH - 10)
      if ($0 ~ /shape = (doubleoctagon|octagon|hexagon)/ && name !~ /::/) ours[id] = name
      next
    }
    /^ *"node[0-9]+" -> "node[0-9]+"/ {
      split($0, f, "\""); from = "\"" f[2] "\""; to = "\"" f[4] "\""
      edges[n++] = from SUBSEP to
    }
    END {
      for (id in ours) printf "  \"%s\";\n", ours[id]
      for (i = 0; i < n; i++) {
        split(edges[i], e, SUBSEP)
        if ((e[1] in ours) && (e[2] in ours)) printf "  \"%s\" -> \"%s\";\n", ours[e[1]], ours[e[2]]
      }
    }' "$work/cmake.dot" | LC_ALL=C sort -u
  echo '}'
} >"$work/libraries.dot"

if [[ "$check" == yes ]]; then
  if ! diff -u docs/images/libraries.dot "$work/libraries.dot" >&2; then
    echo "library-graph.sh: docs/images/libraries.dot no longer shows the build's library graph; run scripts/library-graph.sh and commit both pictures" >&2
    exit 1
  fi
  exit 0
fi
cp "$work/libraries.dot" docs/images/libraries.dot
if command -v dot >/dev/null; then
  # The picture leaves out the links that others imply, so that the layers show.
  tred docs/images/libraries.dot | dot -Tsvg -o docs/images/libraries.svg
else
  echo "library-graph.sh: graphviz's dot is missing; docs/images/libraries.svg is not redrawn" >&2
fi
