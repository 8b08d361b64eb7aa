#!/usr/bin/env bash
# Each program needs, ahead of this tree's libraries, every large outside library that it or
# one of this tree's libraries it loads needs: the loader binds each symbol through the
# loaded objects in order, and these bind thousands of their own.
#   tests/house/load-order.sh TREE_LIB_DIR PROGRAM...
set -euo pipefail
libdir=$1
shift
large='^lib(xerces-c|crypto|Qt6Core|Qt6Gui|Qt6Widgets|sqlite3)[.-]'
failed=0
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
# Not "printf | grep -q" under pipefail: grep leaving at its first match can end printf with
# SIGPIPE, and the pipe then fails though the name is there, on a busy machine now and then.
namedFirst() {
  local f
  for f in "${first[@]}"; do [[ $f == "$1" ]] && return 0; done
  return 1
}
for p in "$@"; do
  name=$(basename "$p")
  mapfile -t own < <(needed "$p")
  # The order the program names them in.
  first=()
  seenTree=0
  for n in "${own[@]}"; do
    if [[ -e $libdir/$n ]]; then
      seenTree=1
    elif [[ $n =~ $large ]] && ((!seenTree)); then
      first+=("$n")
    fi
  done
  # What the program and this tree's libraries it loads need.
  todo=("${own[@]}")
  declare -A seen=()
  while ((${#todo[@]})); do
    n=${todo[0]}
    todo=("${todo[@]:1}")
    [[ -n ${seen[$n]:-} ]] && continue
    seen[$n]=1
    if [[ -e $libdir/$n ]]; then
      mapfile -t more < <(needed "$libdir/$n")
      todo+=("${more[@]}")
    elif [[ $n =~ $large ]] && ! namedFirst "$n"; then
      echo "$name loads $n but does not name it ahead of this tree's libraries" >&2
      failed=1
    fi
  done
  unset seen
done
exit $failed
