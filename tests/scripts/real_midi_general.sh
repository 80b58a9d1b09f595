#!/usr/bin/env bash
# The General MIDI patch set: the committed text is what its generator writes, every real
# MIDI file converts with it, and a rendered song is neither silent nor clipped.
# Usage: real_midi_general.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=${1:?source dir}
build=${2:?build dir}
songtool=$build/tools/songtool
py=/usr/bin/python3
general=$src/songs/general/patches.txt
dir=/usr/share/games/openttd/baseset/openmsx
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

"$py" "$src/songs/general/make_patches.py" >"$work/generated.txt"
if ! cmp -s "$work/generated.txt" "$general"; then
  echo "FAIL songs/general/patches.txt differs from what make_patches.py writes"; fail=1
fi

if [ ! -d "$dir" ]; then
  "$src/tools/deps.sh" openttd-openmsx >/dev/null 2>&1 || true
fi
if [ ! -d "$dir" ]; then
  echo "SKIP: the real MIDI part needs the openttd-openmsx MIDI files"
  exit $fail
fi

count=0
for mid in "$dir"/*.mid; do
  if ! "$songtool" build "$mid" --patches "$general" -o "$work/song.img" 2>"$work/log"; then
    echo "FAIL $(basename "$mid"):"; cat "$work/log"; fail=1
  fi
  count=$((count + 1))
done

for name in tttheme2 careless_perc_redfarn; do
  "$songtool" build "$dir/$name.mid" --patches "$general" -o "$work/$name.img" 2>/dev/null
  "$songtool" render "$work/$name.img" "$work/$name.wav" --seconds 20 >"$work/$name.out" 2>/dev/null
  # Straight from the MIDI file, with the set by its short name: the same samples.
  "$songtool" render "$dir/$name.mid" "$work/$name.src.wav" --patches general --seconds 20 >"$work/$name.src.out" 2>/dev/null
  if [ "$(grep fnv1a64 "$work/$name.out")" != "$(grep fnv1a64 "$work/$name.src.out")" ]; then
    echo "FAIL $name: rendering the MIDI file with its patches differs from rendering its image"; fail=1
  fi
  if ! "$py" - "$work/$name.wav" <<'EOF'
import array, math, sys, wave
w = wave.open(sys.argv[1])
a = array.array("h", w.readframes(w.getnframes()))
peak = max(abs(x) for x in a) / 32768
rms = math.sqrt(sum(x * x for x in a) / len(a)) / 32768
db = 20 * math.log10(rms + 1e-12)
print("%s: rms %.1f dBFS, peak %.3f" % (sys.argv[1].split("/")[-1], db, peak))
sys.exit(0 if -40 < db < -6 and peak < 0.99 else 1)
EOF
  then
    echo "FAIL $name: level out of range"; fail=1
  fi
done

echo "$count files convert with the general set"
exit $fail
