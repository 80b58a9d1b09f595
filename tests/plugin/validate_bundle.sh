#!/usr/bin/env bash
# Checks the LV2 bundle's turtle files against the installed LV2 schemas, and that lilv lists it.
# The framework's own extensions (its program interface and brand properties, and the state
# keys in its presets) have no schema here and are the only errors allowed.
set -euo pipefail
bundle=$1
command -v lv2_validate >/dev/null || { echo "lv2_validate missing (Debian: lv2-dev, sordi)"; exit 1; }
out=$(lv2_validate "$bundle"/*.ttl 2>&1 || true)
echo "$out" | tail -1
unexpected=$(awk '/^error:/ { if (block != "") print block; block = $0; next }
  block != "" { block = block " " $0 }
  END { if (block != "") print block }' <<<"$out" |
  grep -v -e 'moddevices.com/ns/mod#' -e 'kxstudio.sf.net/ns/lv2ext/programs#' -e 'urn:distrho:' \
    -e 'urn:brackwater:synth#patches' -e 'urn:brackwater:synth#bank' | grep '^error:' || true)
if [ -n "$unexpected" ]; then
  echo "unexpected errors:"; echo "$unexpected"; exit 1
fi
grep -q "Found [0-9]* errors" <<<"$out"
# A directory that holds the bundle alone (the plugins directory holds the other formats too).
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ln -s "$(cd "$bundle" && pwd)" "$dir/brackwater.lv2"
listed=$(LV2_PATH="$dir" lv2ls)
[ "$listed" = "urn:brackwater:synth" ] || { echo "lv2ls lists '$listed'"; exit 1; }
