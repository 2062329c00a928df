#!/usr/bin/env bash
# Configures and builds the main build tree (build/). Extra arguments are build targets.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=Release
fi
if [ $# -gt 0 ]; then
  for t in "$@"; do cmake --build build --target "$t"; done
else
  cmake --build build
fi
