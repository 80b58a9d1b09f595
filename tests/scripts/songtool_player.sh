#!/usr/bin/env bash
# songtool info, events, timing and render end to end on the fixture song.
# Usage: songtool_player.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
src=$1
bin=$2
tool=$bin/tools/songtool
song=$src/songs/fixtures/fixture.img
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# events and timing do not depend on the sound: their whole output is fixed.
"$tool" events "$song" > "$work/events"
diff -u "$src/songs/fixtures/fixture.events" "$work/events" || fail "events differ from fixture.events"
"$tool" timing "$song" > "$work/timing"
diff -u "$src/songs/fixtures/fixture.timing" "$work/timing" || fail "timing differs from fixture.timing"
# At half the rate every step lands on about half the frame (exactly, while no rounding enters).
"$tool" events "$song" --rate 22050 > "$work/events22"
[ "$(sed -n 3p "$work/events22")" = "114 1 c000b0060ce00040b10769fd" ] || fail "events at 22050 Hz: $(sed -n 3p "$work/events22")"

"$tool" info "$song" > "$work/info"
grep -q '^tempo entries: 2$' "$work/info" || fail "info: tempo entries"
grep -q '^   1: 52 2 1 8 0 0 0 0 1 4$' "$work/info" || fail "info: channel 1 lanes"
grep -q '^patches: 4$' "$work/info" || fail "info: patches"

# Render: the same hash twice, the same float output whether written as PCM or float, and the
# sizes the frame count promises.
"$tool" render "$song" "$work/a.wav" --seconds 2 > "$work/a.out" 2> "$work/a.err"
"$tool" render "$song" "$work/b.wav" --seconds 2 --float > "$work/b.out" 2> /dev/null
grep -q 'a.wav: 88200 frames, 2.000 s at 44100 Hz, 16-bit PCM' "$work/a.out" || fail "render summary: $(cat "$work/a.out")"
grep -q 'x real time' "$work/a.err" || fail "render speed line missing"
[ "$(grep fnv1a64 "$work/a.out")" = "$(grep fnv1a64 "$work/b.out")" ] || fail "float and PCM renders differ"
[ "$(stat -c %s "$work/a.wav")" = $((44 + 88200 * 4)) ] || fail "PCM WAV size"
[ "$(stat -c %s "$work/b.wav")" = $((58 + 88200 * 8)) ] || fail "float WAV size"
"$tool" render "$song" "$work/c.wav" --seconds 2 > "$work/c.out" 2> /dev/null
cmp -s "$work/a.wav" "$work/c.wav" || fail "two renders differ"

# A fade that ends 300 ms after 500 ms: every sample from frame 35282 on is zero (one frame of
# float rounding to spare).
"$tool" render "$song" "$work/f.wav" --seconds 1 --fade-at 500 --fade-ms 300 > /dev/null 2>&1
tail -c $(( (44100 - 35282) * 4 )) "$work/f.wav" | od -An -v -tx1 | tr -d ' \n' | grep -q '[1-9a-f]' &&
  fail "output after the fade is not silent"
# Without --seconds: until the song has ended and a second has been quiet.
"$tool" render "$song" "$work/e.wav" --start 3000 > "$work/e.out" 2> /dev/null
grep -q 'e.wav: [0-9]* frames' "$work/e.out" || fail "open-ended render"

# Refusals: exit status 1 and a message naming the file and the offset.
head -c 500 "$song" > "$work/cut.img"
if "$tool" events "$work/cut.img" > /dev/null 2> "$work/err"; then fail "a truncated image was accepted"; fi
grep -q "cut.img: offset [0-9]*: " "$work/err" || fail "message: $(cat "$work/err")"
if "$tool" render "$song" "$work/x.wav" --rate 0 2> /dev/null; then fail "--rate 0 was accepted"; fi
echo "songtool info, events, timing, render: ok"
