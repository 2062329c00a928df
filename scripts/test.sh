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
xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null 2>&1; then
  for n in $(seq 90 130); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 2200x1400x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    break
  done
fi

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
