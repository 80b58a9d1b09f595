#!/usr/bin/env bash
# The CLAP plugin in a small host of our own gives the samples of songtool render, bit for bit:
# a bank chosen by file at three block sizes (and once with every block on a new thread; the
# shipped song on the build's own machine), the built-in General MIDI set, and parameters set
# before the notes, which the state's patch text brings back when a song is built with it.
# Parameters changed in mid-song take effect at their frames (the same samples at every block
# size), and when edit.program chooses another patch the host is told every value that changed.
# Usage: clap_check.sh SONGTOOL PLAYER PLUGIN.clap SOURCE_DIR [RUNNER...]
# RUNNER runs the player and the plugin built for another target (wine, qemu-aarch64 ...).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/check_support.sh" "$@"

check_fixture
check_shipped
check_general_midi

sets=(--set edit.program=0 --set osc1.level=40 --set filter1.type=1 --set filter1.cutoff=60 --set voices=3
      --set fx.delay.mix=90 --set reverb.decay=80 --set comp.detector=1)
play "$dir/short.events" "$dir/short.wav" 44100 64 "${sets[@]}" --save-patches "$dir/saved.txt" >/dev/null || true
grep -q "osc1.level *40" "$dir/saved.txt" || { echo "the saved patch text lacks the edit:"; head -40 "$dir/saved.txt"; exit 1; }
"$songtool" build "$dir/short.mid" --patches "$dir/saved.txt" -o "$dir/edited.img" 2>/dev/null
reference "$dir/edited.img" 44100 "$dir/edited"
echo "parameters set before the notes, block 64, against the song built with the saved patch text"
play "$dir/edited.events" "$dir/edited.wav" 44100 64 "${sets[@]}"

check_moves
