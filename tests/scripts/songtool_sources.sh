#!/usr/bin/env bash
# render and report straight from the sources: the same samples as from the built image, and
# the same warnings and errors as songtool build.
# Usage: songtool_sources.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
src=$1
bin=$2
tool=$bin/tools/songtool
dir=$src/songs/brackwater
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
sources=(--patches "$dir/patches.txt" --settings "$dir/settings.txt" --lyrics "$dir/lyrics.txt")

"$tool" render "$dir/brackwater.img" "$work/a.wav" --seconds 12 --start 30000 > "$work/a.out" 2>/dev/null
"$tool" render "$dir/brackwater.mid" "$work/b.wav" "${sources[@]}" --seconds 12 --start 30000 > "$work/b.out" 2>/dev/null
[ "$(grep fnv1a64 "$work/a.out")" = "$(grep fnv1a64 "$work/b.out")" ] || fail "render from the sources differs from the image"
cmp -s "$work/a.wav" "$work/b.wav" || fail "the WAV files differ"

# The same warnings and errors, with the file and line, as build gives them.
cp "$dir/patches.txt" "$work/bad.txt"
printf '  osc1.bogus 3\n' >> "$work/bad.txt"
line=$(wc -l < "$work/bad.txt")
for cmd in build render report; do
  args=("$dir/brackwater.mid" --patches "$work/bad.txt")
  case $cmd in build) args+=(-o "$work/x.img") ;; render) args+=("$work/x.wav") ;; report) args+=("$work/x.png") ;; esac
  if "$tool" $cmd "${args[@]}" > /dev/null 2> "$work/$cmd.err"; then fail "$cmd accepted a bad patch file"; fi
  sed -i 's/^songtool build: //' "$work/$cmd.err"
done
grep -q "bad.txt:$line: " "$work/build.err" || fail "build error: $(cat "$work/build.err")"
cmp -s "$work/build.err" "$work/render.err" || fail "render's error differs: $(cat "$work/render.err")"
cmp -s "$work/build.err" "$work/report.err" || fail "report's error differs: $(cat "$work/report.err")"
# Warnings: a program without a patch stands in with --default-patch, with build's warning.
python3 - "$work/one.mid" <<'PY'
import struct, sys
def var(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F)); n >>= 7
    return bytes(out)
ev = var(0) + bytes([0xC0, 5]) + var(0) + bytes([0x90, 60, 100]) + var(96) + bytes([0x80, 60, 0]) + var(0) + b"\xff\x2f\x00"
trk = b"MTrk" + struct.pack(">I", len(ev)) + ev
open(sys.argv[1], "wb").write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + trk)
PY
printf 'patch 0 Only\n' > "$work/one.txt"
"$tool" build "$work/one.mid" --patches "$work/one.txt" --default-patch Only -o "$work/one.img" 2> "$work/build.warn"
"$tool" render "$work/one.mid" "$work/one.wav" --patches "$work/one.txt" --default-patch Only 2> "$work/render.warn" > "$work/one.out"
grep -q '^warning: .*stands in for' "$work/build.warn" || fail "no stand-in warning: $(cat "$work/build.warn")"
diff <(grep '^warning' "$work/build.warn") <(grep '^warning' "$work/render.warn") || fail "render warns otherwise than build"
"$tool" render "$work/one.img" "$work/two.wav" > "$work/two.out" 2>/dev/null
[ "$(grep fnv1a64 "$work/one.out")" = "$(grep fnv1a64 "$work/two.out")" ] || fail "stand-in render differs"

# A MIDI file without its patches is named as such; source options need --patches.
if "$tool" render "$dir/brackwater.mid" "$work/x.wav" 2> "$work/err"; then fail "a MIDI file rendered without patches"; fi
grep -q "brackwater.mid: a MIDI file, not a song image" "$work/err" || fail "message: $(cat "$work/err")"
if "$tool" render "$dir/brackwater.mid" "$work/x.wav" --lyrics "$dir/lyrics.txt" 2> "$work/err"; then
  fail "--lyrics without --patches was accepted"
fi
grep -q -- "need --patches" "$work/err" || fail "message: $(cat "$work/err")"
echo "render and report from sources: ok"
