#!/usr/bin/env bash
# Cross-builds the Windows x64 tree (build-win/) with mingw-w64: the VST3 bundle
# build-win/Brevakin_artefacts/Release/VST3/Brevakin.vst3, and with the default
# targets also the offline host (brevhost.exe) and the unit tests for wine.
# The static C libraries are fetched and built into build-win/deps on first use.
# Extra arguments are build targets.
# Compile jobs: CMAKE_BUILD_PARALLEL_LEVEL, or one per CPU, as in scripts/build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
export CCACHE_BASEDIR="$root"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

./scripts/win-deps.sh

juce_dir="$(dirname "$(ls /usr/lib/*/cmake/JUCE-*/JUCEConfig.cmake | head -n1)")"
# A configure that stopped half-way leaves a cache but no build files: run it again.
if [ ! -f build-win/build.ninja ]; then
  cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DJUCE_DIR="$juce_dir" -DBREVAKIN_WIN_DEPS="$root/build-win/deps/prefix"
fi
if [ $# -gt 0 ]; then
  for t in "$@"; do cmake --build build-win --target "$t"; done
else
  cmake --build build-win
fi
