#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
# Usage: tools/deps.sh [extra package ...]
# Every package is named here or by the caller: nothing is left to another package's
# recommendations, which a machine may or may not have taken.
set -euo pipefail
pkgs=( cmake ninja-build g++ git pkg-config libgtest-dev libbenchmark-dev libsdl2-dev liblzma-dev libcairo2-dev
  libfftw3-dev fonts-dejavu-core python3-mido "$@")
# The plugins (LV2, CLAP, VST3: the plugin framework dpf-source) and the LV2 test host; the
# plugins' editor draws with OpenGL in an X11 window.
pkgs+=( dpf-source lv2-dev liblilv-dev lilv-utils sordi libgl-dev libx11-dev libxext-dev libxrandr-dev libxcursor-dev )
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
((${#missing[@]})) || exit 0
echo "installing: ${missing[*]}"
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
# 32-bit packages (wine32) need the i386 architecture.
for p in "${missing[@]}"; do
  if [ "$p" = wine32 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
done
# Another install may hold apt's lock (a second build on the same machine): wait for it rather
# than fail, for up to 20 minutes.
apt_opts=(-o DPkg::Lock::Timeout=1200 -o Acquire::Retries=3)
try() {
  local i
  for i in 1 2 3; do
    "$@" && return 0
    echo "deps.sh: '$*' failed (try $i of 3), trying again in 10 s" >&2
    sleep 10
  done
  return 1
}
try $SUDO apt-get "${apt_opts[@]}" update -qq
DEBIAN_FRONTEND=noninteractive try $SUDO apt-get "${apt_opts[@]}" install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
