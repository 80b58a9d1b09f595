#!/usr/bin/env bash
# Installs what is missing, builds the program and plays the embedded song.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
exec build/release/shell/brackwater
