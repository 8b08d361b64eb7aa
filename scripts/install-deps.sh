#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, each only when missing.
# Safe to run again; nothing is fetched from anywhere but the Debian archive.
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
  chromium
  clang libclang-rt-14-dev
  clang-format
  default-jdk-headless
)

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
