#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds tests/install/client.cpp against
# the installed copy twice, with find_package(pvo) and with pkg-config: the program
# includes every installed header and links every library that has a pkg-config file.
# A records-only and a toolkit-only program are built with find_package(pvo COMPONENTS ...)
# where Qt cannot be found. The libraries lie in lib/pvo/ and none in lib/ itself; every
# library carries its version in its soname; every installed program finds its libraries
# by itself, answers --version with the project's version and has a man page; outside
# programs run without LD_LIBRARY_PATH; the installed pvosetup sets up an installation,
# and the installed gwsample builds the sample database, from the installed samples; the
# installed jar finds its native library.
#   install_test.sh BUILD HERE CXX VERSION FLAGS [JAVA...]
# FLAGS: blank-separated compiler flags; JAVA: how to run java, when the Java bridge is built.
set -euo pipefail
build=$1 here=$2 cxx=$3 version=$4
read -r -a flags <<<"$5"
shift 5
java=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

pcdir=$(dirname "$(find "$prefix" -name 'pvo-ustrel.pc')")
libdir=$(dirname "$(find "$prefix" -name 'libustrel.so')")
# Our libraries have a folder of their own under the prefix's lib, which the package files name.
[[ "$(basename "$libdir")" == pvo ]] || { echo "the libraries are in $libdir, not in a folder pvo" >&2; exit 1; }
stray=$(find "$(dirname "$libdir")" -maxdepth 1 -name 'lib*.so*')
[[ -z "$stray" ]] || { echo "libraries installed beside lib/pvo: $stray" >&2; exit 1; }
pclibdir=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=libdir pvo-ustrel)
[[ "$(realpath "$pclibdir")" == "$libdir" ]] || { echo "pvo-ustrel.pc has libdir $pclibdir" >&2; exit 1; }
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

# Private formats stay private: the journal of filings and the engine's store reader are
# reached only inside the tree.
for private in mail/journal.h servers/records-engine/listing.h; do
  [[ ! -e "$prefix/include/pvo/$private" ]] || { echo "the private header $private is installed" >&2; exit 1; }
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
  PVOROOT=$root env -u LD_LIBRARY_PATH "$client"
  grep -q '\] outside: main(), client 7$' "$root/logs/pvotrace.log"
  [[ -f "$root/macro.log" ]]
}

cmake -S "$src" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="${flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
check "$work/cmake-build/client"

read -r -a pcflags <<<"$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs "${modules[@]}")"
# The run-time path, as docs/building.md tells a pkg-config consumer to give it.
"$cxx" "${flags[@]}" -std=c++20 -Wall -Wextra -Werror -o "$work/pc-client" "$src/client.cpp" "${pcflags[@]}" \
  "-Wl,-rpath,$pclibdir"
check "$work/pc-client"

# Consumers of one component each: only that component's outside packages are looked for.
for component in jovrane:records/qvrlist.h:'decimalOr0("42") == 42' \
                 vintor:toolkit/api/pym.h:'PymBase::getLibraryVersion() > 0'; do
  IFS=: read -r lib header check <<<"$component"
  one=$work/one-$lib
  mkdir -p "$one"
  printf '#include "%s"\nint main() { return %s ? 0 : 1; }\n' "$header" "$check" >"$one/main.cpp"
  cat >"$one/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(one LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(pvo $version REQUIRED COMPONENTS $lib)
if(TARGET pvo::mabrick OR TARGET Qt6::Widgets)
  message(FATAL_ERROR "find_package(pvo COMPONENTS $lib) loaded more than $lib needs")
endif()
add_executable(one main.cpp)
target_link_libraries(one PRIVATE pvo::$lib)
CMAKE
  cmake -S "$one" -B "$one/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DCMAKE_CXX_FLAGS="${flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" \
    >"$one/configure.log" 2>&1 || { cat "$one/configure.log" >&2; exit 1; }
  cmake --build "$one/build" >/dev/null
  env -u LD_LIBRARY_PATH "$one/build/one"
done
# A component that is not there is refused by name.
mkdir -p "$work/none"
cat >"$work/none/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(none LANGUAGES NONE)
find_package(pvo $version REQUIRED COMPONENTS nosuchlib)
CMAKE
if cmake -S "$work/none" -B "$work/none/build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/none.log" 2>&1; then
  echo "find_package(pvo COMPONENTS nosuchlib) succeeded" >&2
  exit 1
fi
grep -q "pvo has no library nosuchlib" "$work/none.log" || { cat "$work/none.log" >&2; exit 1; }

runpath() { readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p'; }
for lib in "$libdir"/lib*.so; do
  name=$(basename "$lib")
  soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [[ "$soname" == "$name.${version%%.*}" ]] || { echo "$name has the soname '$soname'" >&2; exit 1; }
  [[ -f "$libdir/$name.$version" ]] || { echo "no $name.$version" >&2; exit 1; }
  [[ "$(runpath "$lib")" == '$ORIGIN' ]] || { echo "$name has the RUNPATH '$(runpath "$lib")'" >&2; exit 1; }
done

# Each program finds its libraries by a path relative to itself, so that a moved copy works, and
# has a man page that the man page tools read.
man=$prefix/share/man/man1
for program in "$prefix"/bin/*; do
  name=$(basename "$program")
  [[ "$(runpath "$program")" == '$ORIGIN/../lib/pvo' ]] ||
    { echo "$name has the RUNPATH '$(runpath "$program")'" >&2; exit 1; }
  out=$(env -u LD_LIBRARY_PATH "$program" --version)
  [[ "$out" == "$name $version" ]] || { echo "$name --version said: $out" >&2; exit 1; }
  page=$man/$name.1
  [[ -f "$page" ]] || { echo "$name has no man page $page" >&2; exit 1; }
  grep -q "^\.TH ${name^^} \"1\"" "$page" || { echo "$page has no .TH line for $name" >&2; exit 1; }
  grep -A1 '^\.SH NAME' "$page" | grep -qF "$name \\- " || { echo "$page has no NAME line" >&2; exit 1; }
  grep -q '^\.SH DESCRIPTION' "$page" || { echo "$page has no DESCRIPTION" >&2; exit 1; }
  # The synopsis comes from the help's usage line: a page without one was not read as the help meant.
  grep -A1 '^\.SH SYNOPSIS' "$page" | sed 's/\\-/-/g' | grep -qx "\.B $name" || { echo "$page has no SYNOPSIS of $name" >&2; exit 1; }
  if command -v man >/dev/null; then
    shown=$(MANWIDTH=80 man -l "$page" 2>"$work/man.err") || { echo "man -l $page failed" >&2; exit 1; }
    # Only the typesetter's remarks on lines too long to justify (wide tables) are let through.
    if grep -v -e 'cannot adjust line' -e "can't break line" "$work/man.err" >&2; then
      echo "man -l $page complained" >&2
      exit 1
    fi
    grep -qx "NAME" <<<"$shown" && grep -qx "DESCRIPTION" <<<"$shown" && grep -q "^${name^^}(1)" <<<"$shown" ||
      { echo "man -l $page shows:" >&2; echo "$shown" >&2; exit 1; }
  fi
done

# The installed set-up takes the installed samples: a full up and down, then, in a copy whose
# repository sample is gone, an up that names the copy's sample as the one it missed.
root=$work/installation
trap '"$prefix/bin/pvosetup" down --root "$root" >/dev/null 2>&1; rm -rf "$work"' EXIT
env -u LD_LIBRARY_PATH "$prefix/bin/pvosetup" up --root "$root" >"$work/up.log" 2>&1 ||
  { cat "$work/up.log" "$root/logs/records-engine.log" >&2; exit 1; }
grep -q "^PVOROOT=$root\$" "$work/up.log"
"$prefix/bin/pvosetup" down --root "$root"
cp -a "$prefix" "$work/moved"
rm "$work/moved/share/pvo/samples/repository/repository.setup"
if "$work/moved/bin/pvosetup" up --root "$work/other" >"$work/moved.log" 2>&1; then
  echo "pvosetup up succeeded without its installed samples" >&2
  exit 1
fi
grep -q "$work/moved/share/pvo/samples/repository/repository.setup" "$work/moved.log" || { cat "$work/moved.log" >&2; exit 1; }

# The installed gwsample builds the installed description: a copy that lost the file the
# description attaches names its own file as the one it could not attach. The database the
# build made is installed beside it, ready to be copied into a home.
env -u LD_LIBRARY_PATH "$prefix/bin/gwsample" "$work/home" >"$work/gwsample.log" 2>&1 ||
  { cat "$work/gwsample.log" >&2; exit 1; }
[[ -f "$work/home/sample.hzf" && -f "$prefix/share/pvo/samples/groupware/sample.hzf" ]]
rm "$work/moved/share/pvo/samples/groupware/order-terms.txt"
if "$work/moved/bin/gwsample" "$work/home2" >"$work/gwsample-moved.log" 2>&1; then
  echo "gwsample built the sample without its installed attachment" >&2
  exit 1
fi
grep -q "attach $work/moved/share/pvo/samples/groupware/order-terms.txt" "$work/gwsample-moved.log" ||
  { cat "$work/gwsample-moved.log" >&2; exit 1; }

# The installed jar loads its native library from the installed copy, with no path given.
if ((${#java[@]})); then
  jar=$prefix/share/java/pymjava.jar
  [[ -f "$jar" ]] || { echo "no $jar" >&2; exit 1; }
  cat >"$work/Check.java" <<'JAVA'
public class Check {
    public static void main(String[] args) {
        if (!(hevra.pym.PymBase.getPymLibraryVersion() > 0)) System.exit(1);
    }
}
JAVA
  env -u LD_LIBRARY_PATH "${java[@]}" -cp "$jar" "$work/Check.java" ||
    { echo "the installed jar did not load its native library" >&2; exit 1; }
fi
