#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, each only when missing.
# Safe to run again; nothing is fetched from anywhere but the Debian archive.
#   scripts/install-deps.sh           what ./run.sh needs: the build of the programs
#   scripts/install-deps.sh --tests   that and what ./test.sh adds (clang, the browser,
#                                     the JDK, clang-format)
#   --list (after either) prints the packages instead of installing them
set -euo pipefail

packages=(
  cmake ninja-build ccache g++ pkg-config lld
  libgtest-dev libgmock-dev
  libxerces-c-dev libcurl4-openssl-dev curl libsqlite3-dev
  qt6-base-dev libssl-dev libcpp-httplib-dev libgmime-3.0-dev
  libicu-dev libfontconfig-dev
  tzdata
  libxml2-utils
  graphviz
  help2man
)
# Only the tests, the fuzz pass, the Java bridge and the format check use these.
test_packages=(
  chromium
  clang libclang-rt-14-dev
  clang-format
  default-jdk-headless
)

list=0
for arg in "$@"; do
  case "$arg" in
    --tests) packages+=("${test_packages[@]}") ;;
    --list) list=1 ;;
    *) echo "install-deps: unknown argument '$arg' (--tests, --list)" >&2; exit 2 ;;
  esac
done
if ((list)); then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2
sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
