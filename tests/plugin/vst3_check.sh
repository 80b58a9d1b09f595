#!/usr/bin/env bash
# The VST3 plugin in a small host of our own, which sends notes as events and controllers and
# program changes as the parameters the plugin's MIDI mapping assigns them, gives the samples of
# songtool render, bit for bit: the fixture song with its bank chosen by file at three block
# sizes (and once with every block on a new thread), the shipped song (on the build's own
# machine), and a short song on the built-in General MIDI set. Parameters changed in mid-song
# take effect at their frames (the same samples at every block size), and when edit.program
# chooses another patch the host is told every value that changed.
# Usage: vst3_check.sh SONGTOOL PLAYER PLUGIN SOURCE_DIR [RUNNER...]
# RUNNER runs the player and the plugin built for another target (wine ...).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/check_support.sh" "$@"

check_fixture
check_shipped
check_general_midi
check_moves
