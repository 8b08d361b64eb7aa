#!/usr/bin/env bash
# Formats the tree's C and C++ sources with .clang-format, in place.
#   scripts/format.sh            format every tracked source file
#   scripts/format.sh --check    list the files that are not formatted; exit 1 when there are any
#   scripts/format.sh [--check] FILE...   only those files
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
if [[ "${1:-}" == "--check" ]]; then
  check=1
  shift
elif [[ "${1:-}" == "--help" || "${1:-}" == "-h" ]]; then
  sed -n '2,5s/^# \{0,1\}//p' "$0"
  exit 0
fi

if ! command -v clang-format >/dev/null; then
  echo "format.sh: clang-format is missing (scripts/install-deps.sh --tests installs it)" >&2
  exit 2
fi

if (($# > 0)); then
  files=("$@")
  # Only code: a C++ formatter turns Markdown comments into headings and splits its figures.
  for f in "${files[@]}"; do
    case "$f" in
      *.c | *.cc | *.cpp | *.h | *.hpp) ;;
      *)
        echo "format.sh: $f is not a C or C++ source; only code files are formatted" >&2
        exit 2
        ;;
    esac
  done
else
  mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
fi

if ((check == 0)); then
  printf '%s\0' "${files[@]}" | xargs -0 -r -n 50 -P "$(nproc)" clang-format -i --style=file
  exit 0
fi

# In parallel batches; each difference is reported as "FILE:LINE:COL: error: ...".
# Each batch reduces its own report to file names, so that batches never mix their lines.
mapfile -t unformatted < <(printf '%s\0' "${files[@]}" |
  xargs -0 -r -n 50 -P "$(nproc)" sh -c \
    'clang-format --style=file --dry-run -Werror "$@" 2>&1 >/dev/null | sed -n "s/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p" | sort -u' _ |
  sort -u)
if ((${#unformatted[@]} > 0)); then
  printf '%s\n' "${unformatted[@]}"
  echo "format.sh: ${#unformatted[@]} file(s) differ from .clang-format; mend them with: scripts/format.sh ${unformatted[*]}" >&2
  exit 1
fi
