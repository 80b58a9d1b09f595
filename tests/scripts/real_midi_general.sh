#!/usr/bin/env bash
# The General MIDI patch set: the committed text is what its generator writes, its patches
# answer to the controllers a General MIDI file sends, every real MIDI file converts with it,
# and a rendered song is neither silent nor clipped.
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

# What a General MIDI file says with its controllers reaches the set's patches: a piano note
# with volume, expression, pan, reverb and chorus sent at the values a channel starts with
# renders to the bit as the note alone; expression 0 silences it, pan 0 puts it on the left
# all but alone (with reverb 0, since the reverb returns in stereo), and reverb 127 and chorus
# 127 each change it.
"$py" - "$work" <<'EOF'
import sys, mido
def song(name, controls):
    m = mido.MidiFile(ticks_per_beat=96)
    t = mido.MidiTrack()
    m.tracks.append(t)
    for number, value in controls:
        t.append(mido.Message("control_change", control=number, value=value))
    t.append(mido.Message("note_on", note=60, velocity=100))
    t.append(mido.Message("note_off", note=60, time=96))
    m.save("%s/%s.mid" % (sys.argv[1], name))
song("plain", [])
song("defaults", [(7, 127), (11, 127), (10, 64), (91, 40), (93, 0)])
song("silent", [(11, 0)])
song("left", [(10, 0), (91, 0)])  # reverb 0: only the patch's own small share returns in stereo
song("reverb", [(91, 127)])
song("chorus", [(93, 127)])
EOF
for name in plain defaults silent left reverb chorus; do
  "$songtool" render "$work/$name.mid" "$work/$name.wav" --patches general --seconds 2 2>/dev/null |
    sed -n 's/^fnv1a64 //p' >"$work/$name.hash"
done
same() { cmp -s "$work/$1.hash" "$work/$2.hash"; }
same plain defaults || { echo "FAIL: controllers at their starting values change the sound"; fail=1; }
same plain reverb && { echo "FAIL: the reverb controller does nothing"; fail=1; }
same plain chorus && { echo "FAIL: the chorus controller does nothing"; fail=1; }
"$py" - "$work" <<'EOF' || fail=1
import array, sys, wave
def peaks(name):
    a = array.array("h", wave.open("%s/%s.wav" % (sys.argv[1], name)).readframes(10 ** 9))
    return max(map(abs, a[0::2]), default=0), max(map(abs, a[1::2]), default=0)
plain, silent, left = peaks("plain"), peaks("silent"), peaks("left")
print("controllers: plain peaks %s, expression 0 %s, pan 0 %s" % (plain, silent, left))
ok = min(plain) > 1000 and silent == (0, 0) and left[0] > 1000 and left[1] * 20 < left[0]
sys.exit(0 if ok else "FAIL: expression 0 should silence the note and pan 0 put it on the left")
EOF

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
