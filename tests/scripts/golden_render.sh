#!/usr/bin/env bash
# Golden renders: the whole float output of a few songs is pinned by its hash, so any change
# of sound shows. Every lane width the build renders at, and every thread count, must give the
# same hash. Regenerate on purpose with BW_UPDATE_GOLDEN=1 (rewrites tests/golden/renders.txt).
set -euo pipefail
src=$1; bin=$2
# BW_EMULATOR runs a cross-built songtool (e.g. "qemu-aarch64 -L /usr/aarch64-linux-gnu").
# shellcheck disable=SC2206
tool=(${BW_EMULATOR:-} "$bin/tools/songtool")
list=$src/tests/golden/renders.txt
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
status=0
out=()
# The widths this build and processor have (BW_GOLDEN_WIDTHS narrows them, e.g. under emulation).
widths=()
for w in ${BW_GOLDEN_WIDTHS:-1 4 8}; do
  if BW_LANES=$w "${tool[@]}" info "$src/songs/fixtures/fixture.img" >/dev/null 2>&1; then widths+=("$w"); fi
done
echo "lane widths: ${widths[*]}"
while read -r song hash args; do
  [[ -z "$song" || "$song" == \#* ]] && continue
  # One thread at every width, then several threads at the widest.
  runs=()
  for w in "${widths[@]}"; do runs+=("$w 1"); done
  for t in ${BW_GOLDEN_THREADS:-2 5}; do runs+=("${widths[-1]} $t"); done
  for run in "${runs[@]}"; do
    read -r w t <<< "$run"
    # shellcheck disable=SC2086
    got=$("${tool[@]}" render "$src/$song" "$tmp/out.wav" --float --lanes "$w" --threads "$t" $args | awk '/^fnv1a64/ {print $2}')
    if [[ "${BW_UPDATE_GOLDEN:-0}" == 1 ]]; then
      out+=("$song $got $args")
      break
    elif [[ "$got" != "$hash" ]]; then
      echo "FAIL $song ($args) at $w lanes, $t threads: hash $got, expected $hash"; status=1
    else
      echo "ok   $song ($args) at $w lanes, $t threads: $got"
    fi
  done
done < "$list"
if [[ "${BW_UPDATE_GOLDEN:-0}" == 1 ]]; then
  { grep '^#' "$list"; printf '%s\n' "${out[@]}"; } > "$list.new" && mv "$list.new" "$list"
  echo "rewrote $list"
fi
exit $status
