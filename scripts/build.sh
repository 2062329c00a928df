#!/usr/bin/env bash
# Configures and builds the main build tree (build/). Extra arguments are build targets.
# Compile jobs: CMAKE_BUILD_PARALLEL_LEVEL, or one per CPU (the same in every build
# script: scripts/build-win.sh, scripts/win-deps.sh and the trees of scripts/test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
# A configure that stopped half-way leaves a cache but no build files: run it again.
if [ ! -f build/build.ninja ] && [ ! -f build/Makefile ]; then
  cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=Release
fi
if [ $# -gt 0 ]; then
  for t in "$@"; do cmake --build build --target "$t"; done
else
  cmake --build build
fi
