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
# Every render is a job of its own, a few at a time (BW_GOLDEN_JOBS), so that a slow build (a
# sanitizer's, or one under emulation) does not render the songs one after another.
jobs=${BW_GOLDEN_JOBS:-4}
runs=()  # song, expected hash, lanes, threads, arguments: one line a render
while read -r song hash args; do
  [[ -z "$song" || "$song" == \#* ]] && continue
  # One thread at every width, then several threads at the widest.
  if [[ "${BW_UPDATE_GOLDEN:-0}" == 1 ]]; then
    runs+=("$song|$hash|${widths[0]}|1|$args")
    continue
  fi
  for w in "${widths[@]}"; do runs+=("$song|$hash|$w|1|$args"); done
  for t in ${BW_GOLDEN_THREADS:-2 5}; do runs+=("$song|$hash|${widths[-1]}|$t|$args"); done
done < "$list"
for i in "${!runs[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  IFS='|' read -r song hash w t args <<< "${runs[$i]}"
  # shellcheck disable=SC2086
  ( "${tool[@]}" render "$src/$song" "$tmp/out.$i.wav" --float --lanes "$w" --threads "$t" $args 2>"$tmp/err.$i" |
      awk '/^fnv1a64/ {print $2}' >"$tmp/hash.$i"; rm -f "$tmp/out.$i.wav" ) &
done
wait
for i in "${!runs[@]}"; do
  IFS='|' read -r song hash w t args <<< "${runs[$i]}"
  got=$(cat "$tmp/hash.$i" 2>/dev/null || true)
  if [[ "${BW_UPDATE_GOLDEN:-0}" == 1 ]]; then
    out+=("$song $got $args")
  elif [[ "$got" != "$hash" ]]; then
    echo "FAIL $song ($args) at $w lanes, $t threads: hash ${got:-none}, expected $hash"; status=1
    cat "$tmp/err.$i" 2>/dev/null || true
  else
    echo "ok   $song ($args) at $w lanes, $t threads: $got"
  fi
done
if [[ "${BW_UPDATE_GOLDEN:-0}" == 1 ]]; then
  { grep '^#' "$list"; printf '%s\n' "${out[@]}"; } > "$list.new" && mv "$list.new" "$list"
  echo "rewrote $list"
fi
exit $status
