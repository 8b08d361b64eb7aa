#!/usr/bin/env bash
# Runs the recipe of one guide: its ```sh recipe blocks, in order, as one script
# under bash -euo pipefail, then checks that every line of its ```text expect
# blocks appears in what the recipe printed.
#   recipe.sh SOURCE_DIR BUILD_DIR GUIDE.md
# The recipe runs from a scratch checkout: the source tree's entries linked into a
# temporary folder, with build/default standing for BUILD_DIR, so the guide's own
# paths (samples/..., build/default/bin/...) work and nothing lands in the tree.
set -euo pipefail
if [[ $# -ne 3 ]]; then
  echo "usage: recipe.sh SOURCE_DIR BUILD_DIR GUIDE.md" >&2
  exit 2
fi
src=$(realpath "$1") build=$(realpath "$2") guide=$(realpath "$3")

blocks() { # blocks KIND: the lines of the guide's fenced blocks opened with ```KIND
  awk -v open="\`\`\`$1" '
    $0 == open { inside = 1; next }
    inside && /^```/ { inside = 0; next }
    inside { print }' "$guide"
}
script=$(blocks "sh recipe")
if [[ -z "$script" ]]; then
  echo "recipe.sh: $guide has no \`\`\`sh recipe block" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/recipe.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/clone/build" "$work/home" "$work/tmp"
for entry in "$src"/* "$src"/.clang-format; do
  [[ -e "$entry" && "$(basename "$entry")" != build ]] && ln -s "$entry" "$work/clone/"
done
ln -s "$build" "$work/clone/build/default"
printf '%s\n' "$script" >"$work/recipe.sh"
# A sanitizer build's native library needs its runtime preloaded into the JVM.
if [[ -n "${RECIPE_JAVA_PRELOAD:-}" ]]; then
  mkdir -p "$work/bin"
  printf '#!/bin/sh\nLD_PRELOAD="%s" ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0 exec %s "$@"\n' \
    "$RECIPE_JAVA_PRELOAD" "$(command -v java)" >"$work/bin/java"
  chmod +x "$work/bin/java"
  export PATH=$work/bin:$PATH
fi

cd "$work/clone"
status=0
env -u PVOROOT -u PVO_UI_ANSWERS -u DISPLAY -u WAYLAND_DISPLAY \
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" TMPDIR="$work/tmp" QT_QPA_PLATFORM=offscreen \
  bash -euo pipefail "$work/recipe.sh" </dev/null >"$work/out" 2>&1 || status=$?
cat "$work/out"
if [[ $status -ne 0 ]]; then
  echo "recipe.sh: the recipe of $(basename "$guide") ended with status $status" >&2
  exit 1
fi
missing=0
while IFS= read -r line; do
  [[ -z "$line" ]] && continue
  if ! grep -qF -- "$line" "$work/out"; then
    echo "recipe.sh: the output lacks the line the guide shows: $line" >&2
    missing=1
  fi
done < <(blocks "text expect")
exit $missing
