#!/usr/bin/env bash
# Checks the LV2 bundle's turtle files against the installed LV2 schemas, and that lilv lists it.
set -euo pipefail
bundle=$1
command -v lv2_validate >/dev/null || { echo "lv2_validate missing (Debian: lv2-dev, sordi)"; exit 1; }
out=$(lv2_validate "$bundle"/*.ttl 2>&1)
echo "$out"
grep -q "Found 0 errors" <<<"$out"
listed=$(LV2_PATH="$(dirname "$bundle")" lv2ls)
[ "$listed" = "urn:brackwater:synth" ] || { echo "lv2ls lists '$listed'"; exit 1; }
