#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: tools/deps.sh [extra package ...]
set -euo pipefail
pkgs=(cmake ninja-build g++ git pkg-config libgtest-dev libbenchmark-dev libsdl2-dev liblzma-dev libcairo2-dev
  libfftw3-dev fonts-dejavu-core python3-mido "$@")
pkgs+=(lv2-dev liblilv-dev lilv-utils sordi)  # the LV2 instrument and its test host
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
