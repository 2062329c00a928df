#!/usr/bin/env bash
# Compares the working tree's engine with the last landed one on the real workload
# (bench/workload): builds the base commit beside the working tree, runs both
# programs in turn, several times, on one core, and prints each figure as a ratio
# new/old of the medians. On a shared, noisy machine only such same-run ratios
# mean anything; absolute figures hold for the machine and the moment only.
#
# Usage: scripts/bench-compare.sh [--quick] [--runs N] [--filter TEXT] [--cpu N] [BASE_REF]
#   BASE_REF  the commit to compare with (default: main)
#   --quick   fewer chunks per figure and 3 runs a side (about 2 minutes)
#   --runs N  runs a side (default 5; a full run takes about 5 minutes)
#   --filter  only the figures whose group contains TEXT (e.g. seq.eco, b32, idle)
#   --cpu N   the core to pin both programs to (default: the last one)
#
# The base is checked out as a detached git worktree in build-bench-base/src with
# its own build tree (build-bench-base/build); the working tree's bench/ is copied
# over the base's, so that both sides run the same workload program. The working
# tree's program is built in build/ as usual. Both build only brevakin_workload.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

quick=0
runs=""
filter=""
cpu=""
base_ref="main"
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --runs) runs="$2"; shift ;;
    --filter) filter="$2"; shift ;;
    --cpu) cpu="$2"; shift ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    -*) echo "bench-compare: unknown option $1" >&2; exit 1 ;;
    *) base_ref="$1" ;;
  esac
  shift
done
[ -n "$runs" ] || runs=$([ "$quick" = 1 ] && echo 3 || echo 5)

base_sha=$(git rev-parse --verify "$base_ref^{commit}")
head_sha=$(git rev-parse --short HEAD)
base_dir="$root/build-bench-base"
base_src="$base_dir/src"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"

# The base tree, at the base commit, with this tree's bench/.
if [ ! -e "$base_src/.git" ]; then
  mkdir -p "$base_dir"
  git worktree prune # a base tree deleted by hand is still registered
  git worktree add --detach "$base_src" "$base_sha" >/dev/null
else
  git -C "$base_src" checkout --quiet --force --detach "$base_sha"
  git -C "$base_src" clean --quiet -fdx -- bench
fi
rm -rf "$base_src/bench"
cp -r "$root/bench" "$base_src/bench"

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
echo "bench-compare: building the base ($(git rev-parse --short "$base_sha"), $base_ref) in $base_dir/build" >&2
if [ ! -f "$base_dir/build/CMakeCache.txt" ]; then
  CCACHE_BASEDIR="$base_src" cmake -S "$base_src" -B "$base_dir/build" "${generator[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DBREVAKIN_BUILD_PLUGIN=OFF >/dev/null
fi
CCACHE_BASEDIR="$base_src" cmake --build "$base_dir/build" --target brevakin_workload >/dev/null
echo "bench-compare: building the working tree ($head_sha + changes) in build" >&2
./scripts/build.sh brevakin_workload >/dev/null

old_bin="$base_dir/build/bench/brevakin_workload"
new_bin="$root/build/bench/brevakin_workload"

# One core, the same for both; none when taskset is missing.
pin=()
if command -v taskset >/dev/null 2>&1; then
  [ -n "$cpu" ] || cpu=$(( $(nproc) - 1 ))
  pin=(taskset -c "$cpu")
fi

args=()
[ "$quick" = 1 ] && args+=(--quick)
[ -n "$filter" ] && args+=(--filter "$filter")

results=$(mktemp)
trap 'rm -f "$results"' EXIT
echo "bench-compare: $runs runs a side, alternating old and new${pin:+ on core $cpu}" >&2
for ((r = 1; r <= runs; ++r)); do
  # Alternate which side goes first, so that neither always follows the other.
  if (( r % 2 == 1 )); then order=(old new); else order=(new old); fi
  for side in "${order[@]}"; do
    bin=$old_bin
    [ "$side" = new ] && bin=$new_bin
    "${pin[@]}" "$bin" "${args[@]}" | sed "s/^/$side /" >>"$results"
    echo "bench-compare: run $r $side done" >&2
  done
done

echo "Machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) CPUs; base $(git rev-parse --short "$base_sha") ($base_ref), new $head_sha$(git diff --quiet HEAD -- . ':!build*' || echo ' + changes')"
echo "Figures: CPU us per second of audio at 48 kHz, medians of $runs runs a side."
# Medians per side and figure, then the ratios; the idle instance against the
# default preset playing, per side.
awk '
  { v[$1 " " $2, ++n[$1 " " $2]] = $3; names[$2] = 1 }
  function med(key,   k, m, a, i, j, t) {
    m = n[key]; if (m == 0) return -1
    for (i = 1; i <= m; ++i) a[i] = v[key, i]
    for (i = 2; i <= m; ++i) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; --j) a[j + 1] = a[j]; a[j + 1] = t }
    return (m % 2) ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
  }
  END {
    printf "%-26s %12s %12s %10s %9s\n", "figure", "old us/s", "new us/s", "new/old", "speed-up"
    k = 0
    for (f in names) order[++k] = f
    for (i = 2; i <= k; ++i) { t = order[i]; for (j = i - 1; j >= 1 && order[j] > t; --j) order[j + 1] = order[j]; order[j + 1] = t }
    for (i = 1; i <= k; ++i) {
      f = order[i]; o = med("old " f); w = med("new " f)
      if (o > 0 && w > 0) printf "%-26s %12.1f %12.1f %10.3f %8.2fx\n", f, o, w, w / o, o / w
      else printf "%-26s %12s %12s\n", f, (o > 0 ? sprintf("%.1f", o) : "-"), (w > 0 ? sprintf("%.1f", w) : "-")
    }
    printed = 0
    for (i = 1; i <= k; ++i) {
      f = order[i]
      if (f !~ /^idle\./) continue
      d = f; sub(/^idle\./, "seq.", d); d = d ".default"
      if (!(d in names)) continue
      if (!printed) { printf "\nidle instance / default preset playing (same quality and block size):\n"; printed = 1 }
      o = med("old " f) / med("old " d); w = med("new " f) / med("new " d)
      printf "%-26s old %6.1f %%   new %6.1f %%\n", f, 100 * o, 100 * w
    }
  }' "$results"
