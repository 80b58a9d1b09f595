#!/usr/bin/env bash
# The VST3 plugin in a small host of our own gives the samples of songtool render, bit for bit:
# a short song on program 0 (VST3 carries notes, not programs or controllers as MIDI) with the
# built-in General MIDI set, and with a bank chosen by file, at three block sizes.
# Usage: vst3_check.sh SONGTOOL PLAYER PLUGIN.so SOURCE_DIR
set -euo pipefail
songtool=$1 player=$2 plugin=$3 src=$4
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
/usr/bin/python3 - "$dir/notes.mid" <<'PY'  # Debian's python3-mido
import sys, mido
f = mido.MidiFile(ticks_per_beat=480)
t = mido.MidiTrack(); f.tracks.append(t)
for i, n in enumerate([60, 64, 67, 72, 67, 64, 55]):
    t.append(mido.Message('note_on', channel=0, note=n, velocity=40 + 13 * i, time=0 if i == 0 else 200))
    t.append(mido.Message('note_on', channel=1, note=n - 12, velocity=127 - 9 * i, time=17))
    t.append(mido.Message('note_off', channel=0, note=n, velocity=0, time=160))
    t.append(mido.Message('note_off', channel=1, note=n - 12, velocity=0, time=3))
t.append(mido.MetaMessage('end_of_track', time=960))
f.save(sys.argv[1])
PY
for bank in general "$src/songs/fixtures/fixture.patches"; do
  "$songtool" build "$dir/notes.mid" --patches "$bank" -o "$dir/notes.img" 2>/dev/null
  "$songtool" events "$dir/notes.img" --rate 48000 > "$dir/notes.events"
  "$songtool" render "$dir/notes.img" "$dir/notes.wav" --rate 48000 --float --seed 0 2>/dev/null
  option=()
  [ "$bank" = general ] || option=(--bank "$bank")
  for block in 64 1000 4096; do
    echo "$(basename "$bank"), block $block"
    "$player" "$plugin" "$dir/notes.events" "$dir/notes.wav" 48000 "$block" "${option[@]}"
  done
done
