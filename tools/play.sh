#!/usr/bin/env bash
# Installs what is missing, builds the program (and songtool, which packs its song) and plays
# the embedded song.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target brackwater songtool
# The sound library's own complaints about missing devices are noise here: the program says
# in one line when there is no sound device.
exec build/release/shell/brackwater 2> >(grep -v '^ALSA lib ' >&2)
