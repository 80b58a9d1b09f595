#!/usr/bin/env bash
# Installs what is missing, builds the program and plays the embedded song.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
if [ -x build/release/shell/brackwater ]; then
  exec build/release/shell/brackwater
fi
# Until the program exists: render the project's song image to a WAV file.
img=songs/brackwater/brackwater.img
[ -f "$img" ] || img=$(ls songs/*.img songs/*/*.img 2>/dev/null | head -1)
build/release/tools/songtool render "$img" build/brackwater.wav
echo "rendered $img to build/brackwater.wav"
