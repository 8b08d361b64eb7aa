#!/usr/bin/env bash
# Every option a program's --help names is documented in a guide, and every option a
# guide gives a program is one that program takes.
#   tests/house/options.sh BIN_DIR SOURCE_DIR
set -euo pipefail
bin=$1
src=$2
programs=(gwsample mabrickhost meskel ombreyhost pvokey pvosetup pymhost rastel records-engine repoadmin
          sorvellhost tolvanehost vaskel wemmer)
guides=("$src/README.md" "$src"/docs/*.md)
# Options every program takes (README: "Every program answers --help and --version").
common="--help --version"
failed=0

options() { grep -oE -- '--[a-z][a-z0-9-]*' | sort -u; }
declare -A taken
for p in "${programs[@]}"; do
  help=$(QT_QPA_PLATFORM=offscreen "$bin/$p" --help 2>&1) || { echo "$p --help failed" >&2; failed=1; continue; }
  taken[$p]=" $(options <<<"$help" | tr '\n' ' ') $common "
  for o in ${taken[$p]}; do
    [[ " $common " == *" $o "* ]] && continue
    if ! grep -qE -- "$o([^a-z0-9-]|\$)" "${guides[@]}"; then
      echo "$p --help names $o, which no guide documents (README.md, docs/*.md)" >&2
      failed=1
    fi
  done
done

# A guide's command: a program's name, then what follows it up to the end of the code span
# or the command (a pipe, ";", "&&", or the next command of another tool).
names=$(IFS='|'; echo "${programs[*]}")
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  fragment=${rest#*:}
  p=$(grep -oE "^[^ ]*($names)" <<<"$fragment" | sed 's|.*/||')
  [[ -n "${taken[$p]:-}" ]] || continue
  for o in $(options <<<"$fragment"); do
    if [[ "${taken[$p]}" != *" $o "* ]]; then
      echo "${file#"$src"/}:$line: gives $p the option $o, which $p --help does not name" >&2
      failed=1
    fi
  done
done < <(grep -noE -- "(^|[ \`(/])($names)( [^\`|;&]*)?" "${guides[@]}" |
         sed -E 's/:[ `(]/:/; s/ (cmake|ctest|git|cd|bash|sh|sudo|java|javac|xmllint|LD_[A-Z_]*=|[A-Z_]+=|\.\/|build\/).*//')
exit "$failed"
