#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: unit and end-to-end
# tests, the fuzz targets' saved inputs and the pattern hand-over stress run; then,
# under AddressSanitizer and UndefinedBehaviorSanitizer (clang), the unit tests, the
# saved inputs again and a short fuzzing run of each target; the processor under
# ThreadSanitizer; last, the Windows build under wine (scripts/test-win.sh).
# Prints how long each stage took ("stage linux: 312 s") and the total.
# Compile jobs: CMAKE_BUILD_PARALLEL_LEVEL, or one per CPU, in every tree.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

# Stage times: each stage's line when it ends, and all of them again at the end
# (also when a stage fails).
started=$(date +%s)
stage_name=""
stage_started=$started
stage_lines=()
stage() { # name of the stage that starts now (none: the last one has ended)
  local now
  now=$(date +%s)
  if [ -n "$stage_name" ]; then
    stage_lines+=("stage $stage_name: $(( now - stage_started )) s")
    echo "${stage_lines[-1]}"
  fi
  stage_name="${1:-}"
  stage_started=$now
}
print_stage_times() {
  local now
  now=$(date +%s)
  echo "---- stage times ($CMAKE_BUILD_PARALLEL_LEVEL compile jobs, $(nproc) CPUs)"
  [ ${#stage_lines[@]} -gt 0 ] && printf '%s\n' "${stage_lines[@]}"
  [ -n "$stage_name" ] && echo "stage $stage_name: failed after $(( now - stage_started )) s"
  echo "total: $(( now - started )) s"
}

xvfb_pid=""
cleanup() {
  print_stage_times
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

stage setup
./scripts/setup.sh

stage linux
./scripts/build.sh

# Editor tests open real windows: give them a display of their own.
source scripts/xvfb.sh
start_xvfb_if_needed 90

mkdir -p build/artifacts
ctest --test-dir build --output-on-failure

export CCACHE_BASEDIR="$root"
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)

# A tree is configured when it has no build files yet (also after a configure that
# stopped half-way).
configured() { [ -f "$1/build.ninja" ] || [ -f "$1/Makefile" ]; }

# Sanitizers: the in-process tests and the fuzz targets, built with clang in their
# own tree (a tree configured with another compiler is made afresh).
stage sanitizers
if [ -f build-asan/CMakeCache.txt ] && ! grep -q '^BREVAKIN_FUZZ:BOOL=ON' build-asan/CMakeCache.txt; then
  rm -rf build-asan
fi
if ! configured build-asan; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B build-asan "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
    -DBREVAKIN_SANITIZE=address,undefined -DBREVAKIN_FUZZ=ON
fi
fuzz_targets=(state preset notation process)
cmake --build build-asan --target brevakin_core_tests brevakin_unit_tests "${fuzz_targets[@]/#/fuzz_}"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -R '^(core|unit|fuzz_.*)$'

# A short fuzzing run of every target on every landing (FUZZ_SECONDS each; 0 skips),
# from the seeds and what earlier runs found. Findings land in build-asan/fuzz-findings.
stage fuzzing
fuzz_seconds="${FUZZ_SECONDS:-60}"
if [ "$fuzz_seconds" -gt 0 ]; then
  mkdir -p build-asan/fuzz-findings
  for t in "${fuzz_targets[@]}"; do
    mkdir -p "build-asan/fuzz-corpus/$t"
    echo "fuzzing $t for ${fuzz_seconds}s"
    "build-asan/tests/fuzz/fuzz_$t" -max_total_time="$fuzz_seconds" -timeout=20 -rss_limit_mb=4096 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="build-asan/fuzz-findings/$t-" \
      "build-asan/fuzz-corpus/$t" "tests/fuzz/$t/corpus" 2>"build-asan/fuzz-findings/$t.log" \
      || { tail -n 60 "build-asan/fuzz-findings/$t.log"; echo "fuzzing $t found a fault" >&2; exit 1; }
    grep -E '^stat::number_of_executed_units' "build-asan/fuzz-findings/$t.log" || true
  done
fi

# ThreadSanitizer: the processor with processBlock on one thread and state, parameter
# and preset changes on another. Its own tree, one target.
stage tsan
if ! configured build-tsan; then
  cmake -S . -B build-tsan "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DBREVAKIN_SANITIZE=thread -DBREVAKIN_BUILD_PLUGIN=OFF
fi
cmake --build build-tsan --target processor_tsan
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -R '^processor_tsan$'

# The Windows build, cross-built in build-win/ and tested under wine against the
# Linux build above.
stage "windows build"
./scripts/build-win.sh
stage "windows tests"
./scripts/test-win.sh

stage
echo "all tests passed"
