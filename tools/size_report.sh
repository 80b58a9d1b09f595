#!/usr/bin/env bash
# Where the bytes of the size-limited programs go: brackwater.exe (the player with its song) and
# brackwater_intro.exe (the intro example, the player library linked into a program of its own,
# packed behind the same loader). For each: its sections; the loader, the packed stream and the
# song; the packed part's code, constants and data by object file, unpacked and packed (what
# each adds to the packed stream, in the order the stream holds them). Fails when a program
# passes its limit, or when a loader refers to anything of its packed part but its entry.
# usage: tools/size_report.sh [--limit BYTES] [--intro-limit BYTES] [WINDOWS_BUILD_DIR [HOST_BUILD_DIR]]
#        (default limits 40960 and 45056, 0 only reports; default directories build/windows, build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
limit=40960
intro_limit=45056
while [ $# -gt 0 ]; do
  case $1 in
    --limit) limit=$2; shift 2 ;;
    --intro-limit) intro_limit=$2; shift 2 ;;
    *) break ;;
  esac
done
win=${1:-build/windows}
host=${2:-build/release}
objdump=$(command -v i686-w64-mingw32-objdump || true)
[ -n "$objdump" ] || { echo "size report: i686-w64-mingw32-objdump is missing (g++-mingw-w64-i686)" >&2; exit 1; }
for f in $win/shell/{brackwater.exe,songplayer.map,songplayer_linked.exe} \
         $win/examples/intro/{brackwater_intro.exe,brackwater_intro.map,brackwater_intro_linked.exe}; do
  [ -f "$f" ] || { echo "size report: $f is missing; build it with 'cmake --preset windows && cmake --build --preset windows'" >&2; exit 1; }
done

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
# report NAME EXE MAP LINKED ENTRY LIMIT DEFAULT [PLAYER]: one program's bytes against LIMIT (0:
# reported against DEFAULT, not enforced); PLAYER: the player without a song that EXE was made of.
report() {
  local name=$1 exe=$2 map=$3 linked=$4 entry=$5 limit=$6 default=$7 player=${8:-}
  "$objdump" -d -j .boot "$linked" > "${linked%.exe}.boot.dis"
  echo
  python3 - "$name" "$exe" "$map" "$linked" "${linked%.exe}.boot.dis" "$entry" "$limit" "$default" "$player" <<'PY'
import lzma, re, signal, struct, sys
signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a report cut short by head is not an error
from collections import defaultdict

program, exe, mapfile, linked, boot_dis, entry = sys.argv[1:7]
LIMIT, enforce = int(sys.argv[7]) or int(sys.argv[8]), sys.argv[7] != "0"
player = sys.argv[9]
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
print(f"{program}: {len(b):,} bytes (limit {LIMIT:,}: {LIMIT - len(b):+,}; 64 KiB: {KIB64 - len(b):+,})")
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
    m = re.match(r"^\s+0x([0-9a-f]+)\s+(\w+)\s*$", line)
    if m and m.group(2) == entry:
        symbols[entry] = int(m.group(1), 16)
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
        what = "player" if player else "program with the player library"
        print(f"\n{what}: its code, constants and data {size:,} bytes, packed to {packed_size:,} "
              f"({100.0 * packed_size / size:.1f}%); the loader {loader_bytes:,} bytes unpacked; "
              f"with the stream's header {len(boot[0]):,} ({boot[1]:,} in the file: "
              f"{boot[1] - len(boot[0]):,} bytes more before the file grows)")
if song and song[0][:4] == b"BWS1":
    size, _, psize = struct.unpack_from("<III", song[0], 4)
    print(f"song: {size:,} bytes, packed to {psize:,} ({100.0 * psize / size:.1f}%); "
          f"its section with text and caption {len(song[0]):,} ({song[1]:,} in the file)")
at = memory.find(b"BWS1")
if not song and at >= 0 and at + 24 <= len(memory):
    size, _, psize = struct.unpack_from("<III", memory, at + 4)
    print(f"song: {size:,} bytes, packed to {psize:,} ({100.0 * psize / size:.1f}%), "
          f"in the packed part as songtool export writes it")
if player:
    print(f"player (songplayer.exe): {len(open(player, 'rb').read()):,} bytes")

print(f"\nthe loader, stored as it is (bytes)")
for obj, n in sorted(loader.items(), key=lambda kv: -kv[1]):
    print(f"  {obj[:52]:<52}{n:>8,}")

kinds = [".text", ".rdata", ".data"]
print(f"\nthe packed part by object file (bytes unpacked, and what each adds to the packed stream)")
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
allowed = {v for k, v in symbols.items() if k.startswith("___player_") or k == entry}
stray = set()
for line in open(boot_dis):
    for v in re.findall(r"0x([0-9a-f]{6,8})\b", line.split("\t")[-1]):
        v = int(v, 16)
        if start <= v < end + 0x100000 and v not in allowed:
            stray.add(v)
failed = False
if stray:
    print(f"\nFAIL: the loader refers to the packed part at {', '.join(hex(v) for v in sorted(stray))}: "
          f"whatever it uses must be linked into .boot (shell/player.ld)")
    failed = True
if len(b) > LIMIT and enforce:
    print(f"\nFAIL: {program} is {len(b):,} bytes, over the {LIMIT:,} the program may take")
    failed = True
if failed:
    sys.exit(1)
print(f"\nsize: {program} {len(b):,} of {LIMIT:,} bytes")
PY
}

status=0
report brackwater.exe $win/shell/brackwater.exe $win/shell/songplayer.map $win/shell/songplayer_linked.exe \
  programEntry "$limit" 40960 $win/shell/songplayer.exe || status=1
report brackwater_intro.exe $win/examples/intro/brackwater_intro.exe $win/examples/intro/brackwater_intro.map \
  $win/examples/intro/brackwater_intro_linked.exe introEntry "$intro_limit" 45056 || status=1
if [ "$general_status" != 0 ]; then
  echo "FAIL: the General MIDI song's program is over the $general_limit bytes it may take"
  status=1
fi
exit "$status"
