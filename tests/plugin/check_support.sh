# Sourced by the plugin checks, with their arguments: SONGTOOL PLAYER PLUGIN SOURCE_DIR
# [RUNNER...], where RUNNER runs the player and the plugin built for another target (wine,
# qemu-aarch64 ...). Gives the songs every format must play as songtool renders them, bit for
# bit, and the parameters changed in mid-song that every format must take at their frames.
songtool=$1 player=$2 plugin=$3 src=$4
shift 4
runner=("$@")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# play EVENTS REFERENCE RATE BLOCK [OPTION...]: plays through the plugin in its test host and
# compares with the reference.
play() { "${runner[@]}" "$player" "$plugin" "$@"; }

# reference IMAGE RATE STEM: the song's events and its float render, as STEM.events and STEM.wav.
reference() {
  "$songtool" events "$1" --rate "$2" > "$3.events"
  "$songtool" render "$1" "$3.wav" --rate "$2" --float --seed 0 2>/dev/null
}

# The fixture song with its bank chosen by file, at three block sizes, and once with every
# block on a thread the plugin has not seen (the hosts count, where they can, what the plugin's
# process calls allocate: nothing, on any thread).
check_fixture() {
  local fixture=$src/songs/fixtures/fixture.img block
  reference "$fixture" 48000 "$dir/fixture"
  for block in 64 1000 4096; do
    echo "fixture, bank by file, block $block"
    play "$dir/fixture.events" "$dir/fixture.wav" 48000 "$block" --bank "$fixture"
  done
  echo "fixture, bank by file, block 1000, every block on a new thread"
  play "$dir/fixture.events" "$dir/fixture.wav" 48000 1000 --bank "$fixture" --new-threads
}

# The shipped song whole, with its bank chosen by file; under an emulator or the sanitizers it is
# left to the native optimised build.
check_shipped() {
  [ ${#runner[@]} -eq 0 ] && [ -z "${BW_SANITIZED:-}" ] || return 0
  local shipped=$src/songs/brackwater/brackwater.img
  reference "$shipped" 44100 "$dir/shipped"
  echo "shipped song, bank by file, block 512"
  play "$dir/shipped.events" "$dir/shipped.wav" 44100 512 --bank "$shipped"
  rm -f "$dir"/shipped.*
}

# A short General MIDI song on the built-in set: two channels, chords, a program change and the
# volume controller. Leaves short.mid, short.events and short.wav in the work directory.
check_general_midi() {
  /usr/bin/python3 - "$dir/short.mid" <<'PY'  # Debian's python3-mido
import sys, mido
f = mido.MidiFile(ticks_per_beat=480)
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.Message('program_change', channel=0, program=0, time=0))
t.append(mido.Message('program_change', channel=1, program=33, time=0))
for i, n in enumerate([60, 64, 67, 72, 67, 64]):
    t.append(mido.Message('note_on', channel=0, note=n, velocity=90 - 5 * i, time=0 if i == 0 else 240))
    t.append(mido.Message('note_on', channel=1, note=n - 24, velocity=100, time=0))
    t.append(mido.Message('control_change', channel=0, control=7, value=127 - 10 * i, time=120))
    t.append(mido.Message('note_off', channel=0, note=n, velocity=0, time=120))
    t.append(mido.Message('note_off', channel=1, note=n - 24, velocity=0, time=0))
t.append(mido.MetaMessage('end_of_track', time=960))
f.save(sys.argv[1])
PY
  "$songtool" build "$dir/short.mid" --patches general -o "$dir/short.img" 2>/dev/null
  reference "$dir/short.img" 44100 "$dir/short"
  echo "built-in General MIDI set, block 1000"
  play "$dir/short.events" "$dir/short.wav" 44100 1000
}

# Changes in the short song, at frames no block size divides: the same samples in blocks of 64,
# 1000 and 4096 frames, and the host's copy of every parameter follows the patch edit.program
# chose. Runs after check_general_midi.
check_moves() {
  local moves=(--set-at 20011:osc1.level=30 --set-at 30001:filter1.cutoff=40 --set-at 50003:edit.program=33
               --set-at 50003:osc1.level=100 --set-at 50003:filter1.type=2 --set-at 70001:reverb.decay=100
               --set-at 90001:voices=1) block
  echo "parameters changed in mid-song, block 64"
  play "$dir/short.events" "$dir/short.wav" 44100 64 "${moves[@]}" --write "$dir/moved.raw" >/dev/null || true
  for block in 1000 4096; do
    echo "parameters changed in mid-song, block $block, against block 64"
    play "$dir/short.events" "$dir/moved.raw" 44100 "$block" "${moves[@]}" --follow
  done
}
