#!/usr/bin/env bash
# Real MIDI files written elsewhere: every file converts, its sequencer steps agree with an
# independent reading, a format-0 merge of it gives the same steps, and the printed patch
# text rebuilds the same image.
# Usage: real_midi.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=${1:?source dir}
build=${2:?build dir}
songtool=$build/tools/songtool
py=/usr/bin/python3
dir=/usr/share/games/openttd/baseset/openmsx

if [ ! -d "$dir" ] || ! "$py" -c 'import mido' 2>/dev/null; then
  "$src/tools/deps.sh" openttd-openmsx python3-mido >/dev/null 2>&1 || true
fi
if [ ! -d "$dir" ] || ! "$py" -c 'import mido' 2>/dev/null; then
  echo "SKIP: needs the openttd-openmsx MIDI files and python3-mido"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One patch for every program and no drums line: the image keeps the file's own programs.
# The patch is silent and ends its notes at once, which keeps the render cheap.
printf 'patch 0-127 Any\n  osc1.waveform Off\n  env1.release 0\n' >"$work/any.txt"

fail=0
count=0
# One file's check; its lines go to NAME.out and its result to NAME.ok.
check_file() {
  local mid=$1 name img rate
  name=$(basename "$mid" .mid)
  img=$work/$name.img
  if ! "$songtool" build "$mid" --patches "$work/any.txt" -o "$img" 2>"$work/$name.log"; then
    echo "FAIL build $name:"; cat "$work/$name.log"; return 1
  fi
  rate=44100
  [ "$name" = midnight_snow_run ] && rate=48000  # 65 tempo changes, at another rate too
  "$songtool" events "$img" --rate $rate >"$work/$name.events"
  "$songtool" info "$img" >"$work/$name.info"
  "$py" "$src/tests/scripts/midi_reference.py" "$mid" "$work/$name.events" \
    --rate $rate --length "$work/$name.info"
}
# A few files at a time: a sanitizer build reads each one many times slower.
mids=("$dir"/*.mid)
for mid in "${mids[@]}"; do
  while (($(jobs -rp | wc -l) >= 4)); do wait -n || true; done
  name=$(basename "$mid" .mid)
  ( if check_file "$mid" >"$work/$name.out" 2>&1; then touch "$work/$name.ok"; fi ) &
done
wait
for mid in "${mids[@]}"; do
  name=$(basename "$mid" .mid)
  cat "$work/$name.out"
  if [ -f "$work/$name.ok" ]; then count=$((count + 1)); else fail=1; fi
done

# A key signature out of range (as some distributed files carry) is skipped, not fatal.
"$py" - "$dir/coconut_run2.mid" "$work/badkey.mid" <<'EOF'
import sys, mido
m = mido.MidiFile(sys.argv[1])
m.tracks[0].insert(0, mido.MetaMessage("key_signature", key="C", time=0))
m.save(sys.argv[2])
data = bytearray(open(sys.argv[2], "rb").read())
i = data.find(b"\xff\x59\x02")
data[i + 3] = 9  # nine sharps
open(sys.argv[2], "wb").write(data)
EOF
if "$songtool" build "$work/badkey.mid" --patches "$work/any.txt" -o "$work/badkey.img" 2>"$work/badkey.log" &&
    grep -q "skipped 1 malformed key signature" "$work/badkey.log"; then
  "$songtool" events "$work/badkey.img" >"$work/badkey.events"
  "$py" "$src/tests/scripts/midi_reference.py" "$work/badkey.mid" "$work/badkey.events" || fail=1
else
  echo "FAIL: a bad key signature stops the build or goes unreported"; cat "$work/badkey.log"; fail=1
fi

# The same songs as format 0 files give the same steps.
for name in tttheme2 be_sharp_bw_redfarn; do
  "$py" - "$dir/$name.mid" "$work/$name.f0.mid" <<'EOF'
import sys, mido
m = mido.MidiFile(sys.argv[1])
out = mido.MidiFile(type=0, ticks_per_beat=m.ticks_per_beat)
out.tracks.append(mido.merge_tracks(m.tracks))
out.save(sys.argv[2])
EOF
  "$songtool" build "$work/$name.f0.mid" --patches "$work/any.txt" -o "$work/$name.f0.img" 2>/dev/null
  "$songtool" events "$work/$name.f0.img" >"$work/$name.f0.events"
  if ! cmp -s "$work/$name.events" "$work/$name.f0.events"; then
    echo "FAIL $name: the format 0 merge gives other steps"; fail=1
  fi
done

# Printed patch text (settings included) rebuilds the same bytes, also with the general set
# (with its controllers line, which an image does not keep).
general=$src/songs/general/patches.txt
for name in tttheme2 careless_perc_redfarn; do
  for patches in "$work/any.txt" "$general"; do
    [ -f "$patches" ] || continue
    "$songtool" build "$dir/$name.mid" --patches "$patches" -o "$work/a.img" 2>/dev/null
    "$songtool" patches "$work/a.img" >"$work/printed.txt"
    # The image keeps what the controllers line did, not the line: it is given back.
    grep '^controllers ' "$patches" >>"$work/printed.txt" || true
    "$songtool" build "$dir/$name.mid" --patches "$work/printed.txt" -o "$work/b.img" 2>/dev/null
    if ! cmp -s "$work/a.img" "$work/b.img"; then
      echo "FAIL $name with $(basename "$patches"): printed patch text builds another image"; fail=1
    fi
  done
done

echo "$count files checked"
exit $fail
