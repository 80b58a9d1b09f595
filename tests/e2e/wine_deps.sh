#!/usr/bin/env bash
# Installs what the Windows checks need: the 32-bit Wine, a sound server with a null sink to
# capture from, a virtual display and the tools that close the box.
set -euo pipefail
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
need=()
command -v wine >/dev/null 2>&1 || need+=(wine wine32)
for p in pulseaudio pulseaudio-utils xvfb xdotool x11-utils g++-mingw-w64-i686; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
((${#need[@]})) || exit 0
echo "installing: ${need[*]}"
if [[ " ${need[*]} " == *" wine32 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
