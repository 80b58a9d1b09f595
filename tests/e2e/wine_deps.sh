#!/usr/bin/env bash
# Installs what the Windows checks need: the 32-bit Wine with its fonts, a sound server with a
# null sink to capture from, a virtual display with its fonts and the tools that close the box.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec tools/deps.sh wine wine32 fonts-wine pulseaudio pulseaudio-utils xvfb xfonts-base xauth xdotool x11-utils \
  g++-mingw-w64-i686
