#!/usr/bin/env bash
# Installs the build into a scratch prefix, compiles a C program against the
# installed header and library, runs it, and checks the line it wrote.
#   installed_c_client.sh BUILD CC SOURCE [FLAGS]   (FLAGS: blank-separated compiler flags)
set -euo pipefail
build=$1 cc=$2 source=$3
read -r -a flags <<<"${4:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" --component Unspecified >/dev/null
libdir=$(dirname "$(find "$work/prefix" -name 'libustrel.so' | head -n1)")
"$cc" "${flags[@]}" -std=c11 -Wall -Wextra -Werror -I"$work/prefix/include/pvo" -o "$work/cclient" "$source" -L"$libdir" -lustrel
mkdir "$work/root"
PVOROOT="$work/root" LD_LIBRARY_PATH="$libdir" "$work/cclient"
grep -E '^\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\] \[\.ALL\.\] cclient: main\(\), from C, 42$' \
  "$work/root/logs/pvotrace.log"
nm -D --defined-only "$libdir/libustrel.so" | grep -q ' T OxbyOutputTrace$'
