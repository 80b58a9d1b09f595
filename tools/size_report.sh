#!/usr/bin/env bash
# Where the bytes of brackwater.exe go: its sections; the loader, the packed player and the song;
# the player's code, constants and data by object file, unpacked and packed (what each adds to
# the packed stream, in the order the stream holds them). Fails when the program passes the
# limit, or when the loader refers to anything of the packed player but its entry.
# usage: tools/size_report.sh [--limit BYTES] [WINDOWS_BUILD_DIR]
#        (default limit 40960, 0 only reports; default directory build/windows)
set -euo pipefail
cd "$(dirname "$0")/.."
limit=40960
if [ "${1:-}" = "--limit" ]; then limit=$2; shift 2; fi
win=${1:-build/windows}
host=${2:-build/release}
exe=$win/shell/brackwater.exe
map=$win/shell/songplayer.map
linked=$win/shell/songplayer_linked.exe
for f in "$exe" "$map" "$linked"; do
  [ -f "$f" ] || { echo "size report: $f is missing; build it with 'cmake --preset windows && cmake --build --preset windows'" >&2; exit 1; }
done
objdump=$(command -v i686-w64-mingw32-objdump || true)
[ -n "$objdump" ] || { echo "size report: i686-w64-mingw32-objdump is missing (g++-mingw-w64-i686)" >&2; exit 1; }
"$objdump" -d -j .boot "$linked" > "$win/shell/boot.dis"

general_limit=49152
general_mid=/usr/share/games/openttd/baseset/openmsx/tttheme2.mid
general_status=0
if [ -x "$host/tools/songtool" ] && [ -f "$general_mid" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  "$host/tools/songtool" build "$general_mid" --patches general -o "$work/tttheme2.img" >/dev/null 2>&1
  general=$("$host/tools/songtool" exe "$work/tttheme2.img" -o "$work/tttheme2.exe" --stub "$win/shell/songplayer.exe")
  general_size=$(stat -c %s "$work/tttheme2.exe")
  echo "a General MIDI song: ${general#"$work/"} (limit $general_limit: $((general_limit - general_size)))"
  [ "$general_size" -le "$general_limit" ] || general_status=1
else
  echo "a General MIDI song: not measured ($host/tools/songtool or $general_mid missing; tools/deps.sh openttd-openmsx)"
fi
echo
python3 - "$exe" "$map" "$win/shell/songplayer.exe" "$linked" "$win/shell/boot.dis" "$limit" <<'PY'
import lzma, re, signal, struct, sys
signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a report cut short by head is not an error
from collections import defaultdict

exe, mapfile, player, linked, boot_dis = sys.argv[1:6]
LIMIT = int(sys.argv[6]) or 40960
enforce = int(sys.argv[6]) != 0
KIB64 = 65536

def sections(b):
    pe = struct.unpack_from("<I", b, 0x3C)[0]
    count, optsize = struct.unpack_from("<H", b, pe + 6)[0], struct.unpack_from("<H", b, pe + 20)[0]
    headers = struct.unpack_from("<I", b, pe + 24 + 60)[0]
    out = []
    for i in range(count):
        name, vsize, addr, rsize, raw = struct.unpack_from("<8sIIII", b, pe + 24 + optsize + 40 * i)
        out.append((name.rstrip(b"\0").decode(), vsize, addr, rsize, raw))
    return headers, out

def pack(data):
    dict_size = 4096
    while dict_size < len(data):
        dict_size <<= 1
    f = [{"id": lzma.FILTER_LZMA1, "preset": 9 | lzma.PRESET_EXTREME, "lc": 0, "lp": 0, "pb": 0,
          "nice_len": 273, "depth": 0, "dict_size": dict_size}]
    return len(lzma.compress(data, format=lzma.FORMAT_RAW, filters=f))

b = open(exe, "rb").read()
headers, secs = sections(b)
print(f"brackwater.exe: {len(b):,} bytes (limit {LIMIT:,}: {LIMIT - len(b):+,}; 64 KiB: {KIB64 - len(b):+,})")
print(f"\nsections               file    memory")
print(f"  {'headers':<14} {headers:>8,}")
song = boot = None
for name, vsize, addr, rsize, raw in secs:
    print(f"  {name:<14} {rsize:>8,} {vsize:>9,}")
    if name == ".song":
        song = (b[raw:raw + vsize], rsize)
    if name == ".boot":
        boot = (b[raw:raw + vsize], rsize)

# The map: input sections with their addresses, sizes and objects, under each output section.
runs = []  # (address, size, object, output section)
out = None
pending = None
symbols = {}
for line in open(mapfile, errors="replace"):
    m = re.match(r"^\s+0x([0-9a-f]+)\s+(___player_\w+|___boot_end__) = \.", line)
    if m:
        symbols[m.group(2)] = int(m.group(1), 16)
    m = re.match(r"^\s+0x([0-9a-f]+)\s+(programEntry)\s*$", line)
    if m:
        symbols[m.group(2)] = int(m.group(1), 16)
    m = re.match(r"^(\.\w+)\s+0x[0-9a-f]+\s+0x[0-9a-f]+", line)
    if m:
        out = m.group(1)
        continue
    if re.match(r"^\S", line):
        out = None if not line.startswith(".") else out
        continue
    if out is None:
        continue
    m = re.match(r"^ (\.\S+|COMMON)\s*$", line)
    if m:
        pending = m.group(1)
        continue
    m = re.match(r"^ (?:(\.\S+|COMMON)\s+)?\s*0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
    if m and (m.group(1) or pending):
        obj = re.sub(r"^.*/", "", m.group(4).strip())
        size = int(m.group(3), 16)
        if size:
            runs.append((int(m.group(2), 16), size, obj, out))
    pending = None

start, end = symbols["___player_start__"], symbols["___player_end__"]
lb = open(linked, "rb").read()
_, lsecs = sections(lb)
base = 0x400000
memory = bytearray(end - start)
for name, vsize, addr, rsize, raw in lsecs:
    a = base + addr
    if start <= a < end:
        n = min(vsize, rsize, end - a)
        memory[a - start:a - start + n] = lb[raw:raw + n]

# The calls and jumps made absolute, as the packer does (shell/packed_player.h).
i = 0
while i + 5 <= len(memory):
    if memory[i] & 0xFE != 0xE8:
        i += 1
        continue
    if memory[i + 4] in (0, 0xFF):
        v = (struct.unpack_from("<I", memory, i + 1)[0] + i + 5) & 0x1FFFFFF
        struct.pack_into("<I", memory, i + 1, v | (0xFE000000 if v & 0x1000000 else 0))
    i += 5

# What each object adds to the packed stream: the stream's size at the end of each run of its
# bytes, less the size before it. Gaps between runs (page padding) count as padding.
inside = sorted(r for r in runs if start <= r[0] < end and r[3] in (".text", ".rdata", ".data"))
unpacked = defaultdict(lambda: defaultdict(int))
packed = defaultdict(int)
merged = []
for a, n, obj, sec in inside:
    unpacked[obj][sec] += n
    if merged and merged[-1][2] == obj and merged[-1][0] + merged[-1][1] == a:
        merged[-1][1] += n
    else:
        merged.append([a, n, obj])
before = 0
at = start
for a, n, obj in merged:
    if a > at:
        now = pack(bytes(memory[:a - start]))
        packed["(page padding)"] += now - before
        before = now
    now = pack(bytes(memory[:a + n - start]))
    packed[obj] += now - before
    before, at = now, a + n
total_packed = pack(bytes(memory))
packed["(page padding)"] += total_packed - before

loader = defaultdict(int)
for a, n, obj, sec in runs:
    if sec == ".boot":
        m = re.match(r"^lib(kernel32|user32|dsound)\.a\(", obj)  # an import library's pieces, by library
        loader[f"import tables: {m.group(1)}" if m else obj] += n
loader_bytes = symbols["___boot_end__"] - min(a for a, n, o, s in runs if s == ".boot")

if boot:
    stream = boot[0][loader_bytes:]
    if stream[:4] == b"BWP1":
        size, _, packed_size = struct.unpack_from("<III", stream, 4)
        print(f"\nplayer: its code, constants and data {size:,} bytes, packed to {packed_size:,} "
              f"({100.0 * packed_size / size:.1f}%); the loader {loader_bytes:,} bytes unpacked; "
              f"with the stream's header {len(boot[0]):,} ({boot[1]:,} in the file)")
if song and song[0][:4] == b"BWS1":
    size, _, psize = struct.unpack_from("<III", song[0], 4)
    print(f"song: {size:,} bytes, packed to {psize:,} ({100.0 * psize / size:.1f}%); "
          f"its section with text and caption {len(song[0]):,} ({song[1]:,} in the file)")
print(f"player (songplayer.exe): {len(open(player, 'rb').read()):,} bytes")

print(f"\nthe loader, stored as it is (bytes)")
for obj, n in sorted(loader.items(), key=lambda kv: -kv[1]):
    print(f"  {obj[:52]:<52}{n:>8,}")

kinds = [".text", ".rdata", ".data"]
print(f"\nthe packed player by object file (bytes unpacked, and what each adds to the packed stream)")
print(f"  {'object':<44}" + "".join(f"{k:>9}" for k in kinds) + f"{'packed':>9}{'ratio':>7}")
totals = defaultdict(int)
for obj in sorted(set(unpacked) | set(packed), key=lambda o: -packed.get(o, 0)):
    per = unpacked.get(obj, {})
    n = sum(per.values())
    ratio = f"{100.0 * packed[obj] / n:5.0f}%" if n else ""
    print(f"  {obj[:44]:<44}" + "".join(f"{per.get(k, 0):>9,}" for k in kinds) + f"{packed[obj]:>9,}{ratio:>7}")
    for k in kinds:
        totals[k] += per.get(k, 0)
print(f"  {'all':<44}" + "".join(f"{totals[k]:>9,}" for k in kinds) + f"{total_packed:>9,}")

# The loader runs before the player is unpacked: it may refer to the player's pages (the layout's
# symbols) and jump to its entry, but it must not call or read anything else there.
allowed = {v for k, v in symbols.items() if k.startswith("___player_") or k == "programEntry"}
stray = set()
for line in open(boot_dis):
    for v in re.findall(r"0x([0-9a-f]{6,8})\b", line.split("\t")[-1]):
        v = int(v, 16)
        if start <= v < end + 0x100000 and v not in allowed:
            stray.add(v)
failed = False
if stray:
    print(f"\nFAIL: the loader refers to the packed player at {', '.join(hex(v) for v in sorted(stray))}: "
          f"whatever it uses must be linked into .boot (shell/player.ld)")
    failed = True
if len(b) > LIMIT and enforce:
    print(f"\nFAIL: brackwater.exe is {len(b):,} bytes, over the {LIMIT:,} the program may take")
    failed = True
if failed:
    sys.exit(1)
print(f"\nsize: brackwater.exe {len(b):,} of {LIMIT:,} bytes")
PY
if [ "$general_status" != 0 ]; then
  echo "FAIL: the General MIDI song's program is over the $general_limit bytes it may take"
  exit 1
fi
