#!/usr/bin/env bash
# Golden renders: the whole float output of a few songs is pinned by its hash, so any change
# of sound shows. Regenerate on purpose with BW_UPDATE_GOLDEN=1 (rewrites tests/golden/renders.txt).
set -euo pipefail
src=$1; bin=$2
tool=$bin/tools/songtool
list=$src/tests/golden/renders.txt
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
status=0
out=()
while read -r song hash args; do
  [[ -z "$song" || "$song" == \#* ]] && continue
  # shellcheck disable=SC2086
  got=$("$tool" render "$src/$song" "$tmp/out.wav" --float $args | awk '/^fnv1a64/ {print $2}')
  if [[ "${BW_UPDATE_GOLDEN:-0}" == 1 ]]; then
    out+=("$song $got $args")
  elif [[ "$got" != "$hash" ]]; then
    echo "FAIL $song ($args): hash $got, expected $hash"; status=1
  else
    echo "ok   $song ($args): $got"
  fi
done < "$list"
if [[ "${BW_UPDATE_GOLDEN:-0}" == 1 ]]; then
  { grep '^#' "$list"; printf '%s\n' "${out[@]}"; } > "$list.new" && mv "$list.new" "$list"
  echo "rewrote $list"
fi
exit $status
