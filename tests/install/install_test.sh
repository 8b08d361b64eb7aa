#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds tests/install/client.cpp against
# the installed copy twice, with find_package(pvo) and with pkg-config: the program
# includes every installed header and links every library that has a pkg-config file.
# Every installed program must answer --version with the project's version.
#   install_test.sh BUILD HERE CXX VERSION [FLAGS]   (FLAGS: blank-separated compiler flags)
set -euo pipefail
build=$1 here=$2 cxx=$3 version=$4
read -r -a flags <<<"${5:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

pcdir=$(dirname "$(find "$prefix" -name 'pvo-ustrel.pc')")
libdir=$(dirname "$(find "$prefix" -name 'libustrel.so')")
modules=()
targets=()
for pc in "$pcdir"/pvo-*.pc; do
  m=$(basename "$pc" .pc)
  modules+=("$m")
  targets+=("pvo::${m#pvo-}")
done
for want in pvo-ustrel pvo-sorvell pvo-ombrey; do
  [[ " ${modules[*]} " == *" $want "* ]] || { echo "no $want.pc installed" >&2; exit 1; }
done

src=$work/src
mkdir -p "$src"
(cd "$prefix/include/pvo" && find . -name '*.h' | sort | sed 's|^\./\(.*\)|#include "\1"|') >"$src/client.cpp"
cat "$here/client.cpp" >>"$src/client.cpp"
cat >"$src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(outside LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(pvo $version REQUIRED)
add_executable(client client.cpp)
target_link_libraries(client PRIVATE ${targets[*]})
CMAKE

check() {  # runs one client build in a fresh root and checks what it wrote
  local client=$1
  local root=$work/root-$(basename "$client")
  mkdir -p "$root/logs"
  PVOROOT=$root LD_LIBRARY_PATH=$libdir "$client"
  grep -q '\] outside: main(), client 7$' "$root/logs/pvotrace.log"
  [[ -f "$root/macro.log" ]]
}

cmake -S "$src" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="${flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
check "$work/cmake-build/client"

read -r -a pcflags <<<"$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs "${modules[@]}")"
"$cxx" "${flags[@]}" -std=c++20 -Wall -Wextra -Werror -o "$work/pc-client" "$src/client.cpp" "${pcflags[@]}"
check "$work/pc-client"

for program in "$prefix"/bin/*; do
  name=$(basename "$program")
  out=$("$program" --version)
  [[ "$out" == "$name $version" ]] || { echo "$name --version said: $out" >&2; exit 1; }
done
