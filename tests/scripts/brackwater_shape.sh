#!/usr/bin/env bash
# The shipped song: its MIDI file and image are what the sources make, and the image has
# the shape the program is built around (timing, channels, lanes, blocks, bank, lyric).
# Usage: brackwater_shape.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
src=$1
bin=$2
tool=$bin/tools/songtool
dir=$src/songs/brackwater
img=$dir/brackwater.img
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The committed files are exactly what the composer and the build make.
python3 "$dir/compose.py" -o "$work/brackwater.mid" > /dev/null
cmp -s "$work/brackwater.mid" "$dir/brackwater.mid" || fail "brackwater.mid differs from what compose.py writes"
"$tool" build "$dir/brackwater.mid" --patches "$dir/patches.txt" --settings "$dir/settings.txt" \
  --lyrics "$dir/lyrics.txt" -o "$work/brackwater.img" 2> "$work/build.err" ||
  fail "build: $(cat "$work/build.err")"
grep -q warning "$work/build.err" && fail "build warns: $(cat "$work/build.err")"
cmp -s "$work/brackwater.img" "$img" || fail "brackwater.img differs from what songtool build makes"

"$tool" info "$img" > "$work/info"
"$tool" events "$img" > "$work/events"
"$tool" patches "$img" --all --no-settings > "$work/patches"

python3 - "$work/info" "$work/events" "$work/patches" "$img" <<'EOF'
import re, sys
info = open(sys.argv[1]).read()
events = open(sys.argv[2]).read().split("\n")
patches = open(sys.argv[3]).read()
image = open(sys.argv[4], "rb").read()
errors = []
def need(cond, what):
    if not cond:
        errors.append(what)

def field(pattern):
    m = re.search(pattern, info, re.M)
    need(m is not None, "info lacks " + pattern)
    return m

need(field(r"^ticks per quarter: 128$"), "ticks per quarter")
need(field(r"^song length: 47838 ticks$"), "song length")
need(field(r"^tempo entries: 1$"), "one tempo entry")
need(field(r"^  tick 0: tempo 371519 \(.*\), time signature 4/4, 8$"), "tempo entry")
used = {1, 2, 3, 4, 7, 8, 9, 10, 12, 14}
lanes = {}
for ch in range(1, 17):
    m = field(r"^ *%d: (.*)$" % ch)
    if not m:
        continue
    if ch in used:
        counts = [int(x) for x in m.group(1).split()]
        need(len(counts) == 10 and counts[0] > 0, "channel %d plays notes" % ch)
        lanes[ch] = counts
        notes, programs, bends, c1, c2, c3, c4, c5, c6, c7 = counts
        need(programs == 2 and bends == 1 and c6 == 1 and c7 >= 1,
             "channel %d lanes: %s" % (ch, m.group(1)))
    else:
        need(m.group(1) == "empty", "channel %d is empty" % ch)
for ch in (4, 12):
    need(ch in lanes and lanes[ch][9] >= 100, "long controller-7 run on channel %d" % ch)
blocks = field(r"^blocks: settings (\d+) bytes at (\d+), patch bank (\d+) bytes at (\d+), "
               r"lyrics (\d+) bytes at (\d+)$")
if blocks:
    s_size, s_at, b_size, b_at, l_size, l_at = (int(x) for x in blocks.groups())
    need((s_size, b_size, l_size) == (23, 1514, 85), "block sizes %d %d %d" % (s_size, b_size, l_size))
    need(list(image[s_at:s_at + 22]) == [42, 112, 32, 63, 100, 80, 62, 66, 0, 0, 64, 0, 120, 0, 0,
                                          1, 2, 90, 32, 18, 64, 84], "master settings bytes")
    need(int.from_bytes(image[b_at:b_at + 4], "little") == 56, "first patch at offset 56")
    lyric = image[l_at + 8:l_at + l_size]
    need(image[l_at:l_at + 8] == bytes([1, 0, 0, 0, 8, 0, 0, 0]) and lyric.index(0) == 76,
         "one lyric string of 76 characters")
    need(b"!" in lyric and b"_" in lyric, "the lyric waits for notes")
need(field(r"^patches: 14$"), "14 patches")
need(field(r"^lyrics: 1$"), "one lyric")
# Fourteen distinct records, 66 modulation entries, each patch levelled by controller 7 and
# its first LFO deepened by controller 1.
records = patches.split("\npatch ")[1:]
need(len(records) == 14, "14 patch records, found %d" % len(records))
mods = re.findall(r"^\s*mod (\S+)\s+(\S+)\s+(\S+)", patches, re.M)
need(len(mods) == 66, "66 modulation entries, found %d" % len(mods))
for r in records:
    need(re.search(r"^\s*mod cc7\s+fx\.level\s+\+", r, re.M), "cc7 level in patch " + r.split("\n")[0])
    need(re.search(r"^\s*mod cc1\s+lfo1\.amplify\s+\+", r, re.M), "cc1 depth in patch " + r.split("\n")[0])

# The sequencer's streams: per channel the fixed set-up on ticks 0 and 1, then notes, at most
# two note messages on one tick.
programs, bends, cc, notes_at = {}, {}, {}, {}
first_cc7 = {}
for line in events:
    if not line:
        continue
    frame, tick, hexs = line.split()
    tick = int(tick)
    data = bytes.fromhex(hexs)
    i, status = 0, 0
    while data[i] != 0xFD:
        if data[i] & 0x80:
            status = data[i]
            i += 1
        kind, ch = status >> 4, (status & 15) + 1
        need(ch in used, "message on channel %d" % ch)
        if kind == 0xC:
            programs.setdefault(ch, []).append((tick, data[i]))
            i += 1
            continue
        a, b = data[i], data[i + 1]
        i += 2
        if kind == 0x9:
            notes_at[(ch, tick)] = notes_at.get((ch, tick), 0) + 1
        elif kind == 0xE:
            bends.setdefault(ch, []).append((tick, a, b))
        elif kind == 0xB:
            cc.setdefault((ch, a), []).append((tick, b))
        else:
            need(False, "unexpected status %02x" % status)
for ch in used:
    p = programs.get(ch, [])
    need(len(p) == 2 and p[0][0] == 0 and p[1][0] == 1 and p[0][1] == p[1][1],
         "channel %d programs %s" % (ch, p))
    need(bends.get(ch) == [(1, 0, 64)], "channel %d pitch bend %s" % (ch, bends.get(ch)))
    need(cc.get((ch, 6)) == [(1, 12)], "channel %d controller 6 %s" % (ch, cc.get((ch, 6))))
    c7 = cc.get((ch, 7), [])
    need(c7 and c7[0][0] == 1, "channel %d controller 7 starts on tick 1" % ch)
busy = [k for k, n in notes_at.items() if n > 2]
need(not busy, "more than two notes on one tick: %s" % busy[:5])
if errors:
    print("\n".join(errors))
    sys.exit(1)
EOF
echo "brackwater shape: ok"
