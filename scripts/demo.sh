#!/usr/bin/env bash
# Sets up the machine, builds the plug-in, installs it into ~/.vst3 and renders
# a short demo through the real plug-in with the offline host.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh Brevakin_VST3 brevhost

bundle="build/Brevakin_artefacts/Release/VST3/Brevakin.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Brevakin.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "installed: $HOME/.vst3/Brevakin.vst3"

mkdir -p out
# Eight bars of the first factory preset, its own pattern played by the host's transport.
build/tools/brevhost render "$HOME/.vst3/Brevakin.vst3" --rate 48000 --block 512 \
  --bpm 132 --play --seconds 14.6 --out out/demo.wav
echo "demo: out/demo.wav"
