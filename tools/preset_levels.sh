#!/usr/bin/env bash
# Prints the peak and RMS of every factory preset, rendered through the real
# plug-in for four bars at its bank's tempo with the transport playing, so that
# their levels can be compared. Run after ./scripts/build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bundle="${1:-build/Brevakin_artefacts/Release/VST3/Brevakin.vst3}"
presets=build/tools/brevakin_presets
host=build/tools/brevhost
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

printf '%-3s %-22s %-11s %-8s %6s %9s %9s\n' "#" "name" "bank" "category" "bpm" "peak dB" "rms dB"
"$presets" list | while IFS=$'\t' read -r index name bank category bpm; do
  "$presets" state "$index" "$tmp/state.bin"
  seconds=$(awk -v b="$bpm" 'BEGIN { printf "%.3f", 16 * 60 / b }')
  read -r _ peak _ rms < <("$host" render "$bundle" --state-in "$tmp/state.bin" --play --bpm "$bpm" \
                              --seconds "$seconds" --out "$tmp/out.wav")
  awk -v i="$index" -v n="$name" -v b="$bank" -v c="$category" -v t="$bpm" -v p="$peak" -v r="$rms" 'BEGIN {
        pd = (p > 0) ? 20 * log(p) / log(10) : -999
        rd = (r > 0) ? 20 * log(r) / log(10) : -999
        printf "%-3s %-22s %-11s %-8s %6s %9.1f %9.1f\n", i, n, b, c, t, pd, rd }'
done
