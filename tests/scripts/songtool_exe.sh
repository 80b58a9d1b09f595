#!/usr/bin/env bash
# songtool exe: a program made from a player and an image carries the image, text, caption
# and seed; bad images, strings, players and outputs are refused with status 1 and a reason.
# Usage: songtool_exe.sh SOURCE_DIR BINARY_DIR
set -uo pipefail
src=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
tool=$bin/tools/songtool
if [[ "$("$tool" exe 2>&1)" != *"usage: songtool exe"* ]]; then
  echo "SKIP: this songtool has no exe command (liblzma missing)"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
img=$src/songs/fixtures/fixture.img
cp "$img" fixture.img
head -c 700 "$img" > cut.img
mkdir folder
echo "not a program" > text.exe

# A minimal linked player (the sections of the Windows build's layout, filled with patterns),
# packed by songtool pack into a self-unpacking player to stand in for the real one; and a reader
# of the song section of a program: text, caption, flags, seed and whether the image comes
# back whole.
python3 - <<'PY'
import struct
def linked(path, loader):  # a player whose loader takes `loader` bytes of the file
  sections = [(b".text", 0x1000, 0x100), (b".rdata", 0x2000, 0x40), (b".data", 0x3000, 4), (b".bss", 0x4000, 0x2000),
              (b".boot", 0x6000, loader)]
  b = bytearray(0x400)
  b[0:2] = b"MZ"; struct.pack_into("<I", b, 0x3C, 0x80)
  struct.pack_into("<IHH", b, 0x80, 0x4550, 0x14C, len(sections)); struct.pack_into("<H", b, 0x94, 0xE0)
  o = 0x98
  struct.pack_into("<HH", b, o, 0x10B, 0)
  struct.pack_into("<II", b, o + 32, 0x1000, 0x200)
  struct.pack_into("<II", b, o + 56, 0x6000 + (loader + 0xFFF) // 0x1000 * 0x1000, 0x400)
  struct.pack_into("<I", b, o + 92, 16)
  for i, (name, addr, size) in enumerate(sections):
    raw = 0 if name == b".bss" else len(b)
    rsize = (size + 0x1FF) // 0x200 * 0x200
    struct.pack_into("<8sIIII", b, o + 0xE0 + 40 * i, name, size, addr, rsize if raw else 0, raw)
    if raw:
      blank = 20 if name == b".boot" else 0  # the empty import descriptor that opens the loader
      b += bytes(0 if k < blank else (k * 7 + i + k // 251) & 0xFF for k in range(rsize))
  open(path, "wb").write(b)
linked("linked.exe", 0x40)
linked("linked-big.exe", 0x10000)
PY
for p in linked linked-big; do
  "$tool" pack $p.exe -o ${p/linked/player}.exe > out 2> err ||
    { echo "FAIL: songtool pack $p.exe: $(cat err)" >&2; failures=$((failures + 1)); }
done
player_size=$(stat -c %s player.exe)
cat > section.py <<'PY'
import lzma, struct, sys
b = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", b, 0x3C)[0]
n, opt = struct.unpack_from("<H", b, pe + 6)[0], struct.unpack_from("<H", b, pe + 20)[0]
for i in range(n):
    name, vsize, addr, rsize, raw = struct.unpack_from("<8sIIII", b, pe + 24 + opt + 40 * i)
    if name.rstrip(b"\0") == b".song":
        s = b[raw:raw + vsize]
        size, h, packed, flags, seed = struct.unpack_from("<IIIII", s, 4)
        text, caption, rest = s[24:].split(b"\0", 2)
        props = bytes([0]) + struct.pack("<I", 1 << 20)  # lc 0, lp 0, pb 0
        image = lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA1, "lc": 0, "lp": 0, "pb": 0,
                                      "dict_size": 1 << 24}]).decompress(rest[:packed])[:size]
        whole = image == open(sys.argv[2], "rb").read()
        print(f"{s[:4].decode()} text={text.decode('latin-1')} caption={caption.decode('latin-1')} flags={flags} seed={seed} whole={whole}")
PY

check() {  # check WHAT ACTUAL EXPECTED
  if [ "$2" != "$3" ]; then echo "FAIL: $1: got '$2', wanted '$3'" >&2; failures=$((failures + 1)); fi
}
refuse() {  # refuse PATTERN ARGS...: exit status 1 and PATTERN on stderr
  local pattern=$1
  shift
  "$tool" exe "$@" > out 2> err < /dev/null
  local rc=$?
  if [ $rc -ne 1 ] || ! grep -q -- "$pattern" err; then
    echo "FAIL: songtool exe $* -> status $rc, stderr: $(head -c 300 err) (wanted '$pattern')" >&2
    failures=$((failures + 1))
  fi
}

"$tool" exe fixture.img -o plain.exe --stub player.exe > out 2> err || { echo "FAIL: exe: $(cat err)" >&2; failures=$((failures + 1)); }
check "no warning below 64 KiB" "$(cat err)" ""
check "summary" "$(grep -c "plain.exe: [0-9]* bytes: player $player_size, song 1413 bytes packed to" out)" 1
check "defaults: text and caption from the file name" "$(python3 section.py plain.exe fixture.img)" \
  "BWS1 text=fixture caption=fixture flags=0 seed=0 whole=True"
[ -x plain.exe ] || { echo "FAIL: plain.exe is not executable" >&2; failures=$((failures + 1)); }
"$tool" exe fixture.img -o seeded.exe --stub player.exe --text "Caf$(printf '\xc3\xa9') tune" --caption "by someone" \
  --seed 4294967295 > /dev/null 2> err || { echo "FAIL: exe --seed: $(cat err)" >&2; failures=$((failures + 1)); }
check "text, caption and seed" "$(python3 section.py seeded.exe fixture.img)" \
  "BWS1 text=Café tune caption=by someone flags=1 seed=4294967295 whole=True"

# Past 64 KiB the program is written, with a warning that splits it into player and song.
"$tool" exe fixture.img -o big.exe --stub player-big.exe > out 2> err || { echo "FAIL: exe big: $(cat err)" >&2; failures=$((failures + 1)); }
check "warning past 64 KiB" "$(grep -c "^songtool exe: warning: big.exe is $(stat -c %s big.exe) bytes, past 65536 (64 KiB): the player takes $(stat -c %s player-big.exe) of them and the song [0-9]* (its 1413 bytes packed to [0-9]*, with text and caption)$" err)" 1
refuse "usage: songtool exe" fixture.img
refuse "unknown option '--bogus'" fixture.img -o x.exe --bogus
refuse "cut.img: offset [0-9]*: " cut.img -o x.exe --stub player.exe
refuse "nosuch.img: cannot open: No such file" nosuch.img -o x.exe --stub player.exe
refuse "--text: 256 characters is too long: the box takes at most 255" \
  fixture.img -o x.exe --stub player.exe --text "$(printf 'a%.0s' $(seq 256))"
refuse "--caption: byte 4 (0x09) is not plain text" fixture.img -o x.exe --stub player.exe --caption "$(printf 'tab\t\there')"
refuse "--text: byte 1 (0xe2) is not plain text" fixture.img -o x.exe --stub player.exe --text "$(printf '\xe2\x98\x83')"
refuse "--seed takes a number from 0 to 4294967295, not '-1'" fixture.img -o x.exe --stub player.exe --seed -1
refuse "--seed takes a number from 0 to 4294967295, not '4294967296'" fixture.img -o x.exe --stub player.exe --seed 4294967296
refuse "nosuch.exe: cannot open: No such file" fixture.img -o x.exe --stub nosuch.exe
refuse "text.exe: not a Windows program" fixture.img -o x.exe --stub text.exe
refuse "plain.exe: the program already carries a song" fixture.img -o x.exe --stub plain.exe
refuse "linked.exe: not a player program: it has no sections .player and .boot" fixture.img -o x.exe --stub linked.exe
# The packed stream ends the file's last section: a changed byte in it is a damaged player.
python3 -c "
import sys; b = bytearray(open('player.exe', 'rb').read()); b[-0x200 + 0x58] ^= 0x40; open('damaged.exe', 'wb').write(b)"
refuse "damaged.exe: the packed player is damaged" fixture.img -o x.exe --stub damaged.exe
# FileAlignment 2^31 (every byte not set is zero; e_lfanew 4 overlaps SectionAlignment).
python3 -c "
import struct; b = bytearray(164); b[0:2] = b'MZ'; b[4:8] = b'PE\\0\\0'; struct.pack_into('<HHIHH', b, 8, 0x14C, 0, 0, 0, 0)
struct.pack_into('<H', b, 0x18, 0x60); struct.pack_into('<H', b, 0x1C, 0x10B); struct.pack_into('<I', b, 0x3C, 4)
struct.pack_into('<I', b, 0x40, 0x80000000); struct.pack_into('<I', b, 0x58, 0xA4); open('align.exe', 'wb').write(b)"
refuse "align.exe: FileAlignment is 0x80000000" fixture.img -o x.exe --stub align.exe
refuse "folder: cannot write: Is a directory" fixture.img -o folder --stub player.exe
refuse "nodir/x.exe: cannot write: No such file or directory" fixture.img -o nodir/x.exe --stub player.exe
[ -e x.exe ] && { echo "FAIL: a refused call left x.exe" >&2; failures=$((failures + 1)); }

if [ $failures -ne 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "songtool exe: OK"
