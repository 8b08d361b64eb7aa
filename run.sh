#!/usr/bin/env bash
# Sets up and runs the main job on embedded defaults.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
root=${PVOROOT:-$PWD/build/default/pvoroot}
mkdir -p "$root"
PVOROOT="$root" ./build/default/bin/pvokey >/dev/null
PVOROOT="$root" PVO_TRACE_LEVEL=${PVO_TRACE_LEVEL:-3} ./build/default/bin/tracedemo
