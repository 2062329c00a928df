#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test:
# unit and end-to-end tests, the ThreadSanitizer stress run, the unit tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer, then the Windows
# build under wine (scripts/test-win.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

./scripts/setup.sh
./scripts/build.sh

# Editor tests open real windows: give them a display of their own.
source scripts/xvfb.sh
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
start_xvfb_if_needed 90

mkdir -p build/artifacts
ctest --test-dir build --output-on-failure

# Sanitizers: the in-process tests, built in their own tree.
export CCACHE_BASEDIR="$root"
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [ ! -f build-asan/CMakeCache.txt ]; then
  cmake -S . -B build-asan "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DBREVAKIN_SANITIZE=address,undefined
fi
cmake --build build-asan --target brevakin_unit_tests
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -R '^unit$'

# The Windows build, cross-built in build-win/ and tested under wine against the
# Linux build above.
./scripts/test-win.sh

echo "all tests passed"
