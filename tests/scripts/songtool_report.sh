#!/usr/bin/env bash
# songtool report on the fixture song: a PNG of the stated size, a summary whose figures are
# the render's (same samples, same length), and refusals.
# Usage: songtool_report.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
src=$1
bin=$2
tool=$bin/tools/songtool
song=$src/songs/fixtures/fixture.img
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
grep -q "^  songtool report" <<<"$("$tool" --help)" || { echo "SKIP: songtool was built without cairo and FFTW"; exit 0; }

"$tool" report "$song" "$work/r.png" > "$work/r.out" 2> "$work/r.err" || fail "report: $(cat "$work/r.err")"
"$tool" render "$song" "$work/r.wav" > "$work/w.out" 2>/dev/null
cat "$work/r.out"
python3 - "$work/r.png" <<'PY' || fail "not a valid 1600 x 900 PNG"
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
pos, chunks = 8, []
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    assert struct.unpack(">I", data[pos + 8 + n:pos + 12 + n])[0] == zlib.crc32(kind + body)
    chunks.append((kind, body))
    pos += 12 + n
assert chunks[0][0] == b"IHDR" and chunks[-1][0] == b"IEND"
w, h = struct.unpack(">II", chunks[0][1][:8])
assert (w, h) == (1600, 900), (w, h)
raw = zlib.decompress(b"".join(b for k, b in chunks if k == b"IDAT"))
assert len(raw) == h * (1 + w * 3), len(raw)  # 8-bit RGB rows, each with its filter byte
PY
grep -q '^.*r.png: 1600 x 900 picture$' "$work/r.out" || fail "picture line"
[ "$(grep fnv1a64 "$work/r.out")" = "$(grep fnv1a64 "$work/w.out")" ] || fail "the report's render is not render's"
frames=$(sed -n 's/^.*r.wav: \([0-9]*\) frames.*/\1/p' "$work/w.out")
grep -q "^length: .* ($frames frames at 44100 Hz)" "$work/r.out" || fail "length differs from render's $frames frames"
for line in '^peak: -\?[0-9.]* dBFS$' '^RMS: -[0-9.]* dBFS$' '^clamped samples: [0-9]*$' \
    '^most voices at once: [1-9][0-9]* at [0-9]*:[0-9.]* (bar [0-9]*)$' '^steals with all 64 voices busy: [0-9]' \
    "^steals at a channel's voice limit: [0-9]"; do
  grep -q "$line" "$work/r.out" || fail "summary lacks $line"
done
# Peak and clamped samples are those of the float render.
"$tool" render "$song" "$work/f.wav" --float > /dev/null 2>&1
python3 - "$work/f.wav" "$(sed -n 's/^peak: \(.*\) dBFS$/\1/p' "$work/r.out")" \
    "$(sed -n 's/^clamped samples: //p' "$work/r.out")" <<'PY' || fail "peak or clamps differ from the render's"
import array, math, sys
a = array.array("f", open(sys.argv[1], "rb").read()[58:])
peak = max(abs(x) for x in a)
assert abs(20 * math.log10(peak) - float(sys.argv[2])) < 0.051, (20 * math.log10(peak), sys.argv[2])
clamped = sum(1 for x in a if abs(x * 32768) > 32600)
assert clamped == int(sys.argv[3]) and clamped > 0, (clamped, sys.argv[3])
PY

# Refusals: an unwritable picture before any render, a bad image, a bad rate.
if "$tool" report "$song" "$work/no/such/dir.png" 2> "$work/err"; then fail "unwritable picture accepted"; fi
grep -q "no/such/dir.png: cannot open for writing" "$work/err" || fail "message: $(cat "$work/err")"
head -c 300 "$song" > "$work/cut.img"
if "$tool" report "$work/cut.img" "$work/c.png" 2> "$work/err"; then fail "a cut image was accepted"; fi
grep -q "cut.img: offset [0-9]*: " "$work/err" || fail "message: $(cat "$work/err")"
if "$tool" report "$song" "$work/c.png" --rate 0 2> /dev/null; then fail "--rate 0 accepted"; fi
echo "songtool report: ok"
