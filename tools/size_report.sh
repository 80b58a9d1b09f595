#!/usr/bin/env bash
# Where the bytes of brackwater.exe go: its sections, the player's code and data by object
# file (from the link map), and the song before and after packing. Fails when the program
# passes 65,536 bytes.
# usage: tools/size_report.sh [--limit BYTES] [WINDOWS_BUILD_DIR]
#        (default limit 65536, 0 only reports; default directory build/windows)
set -euo pipefail
cd "$(dirname "$0")/.."
limit=65536
if [ "${1:-}" = "--limit" ]; then limit=$2; shift 2; fi
win=${1:-build/windows}
exe=$win/shell/brackwater.exe
map=$win/shell/songplayer.map
for f in "$exe" "$map"; do
  [ -f "$f" ] || { echo "size report: $f is missing; build it with 'cmake --preset windows && cmake --build --preset windows'" >&2; exit 1; }
done
python3 - "$exe" "$map" "$win/shell/songplayer.exe" "$limit" <<'PY'
import re, signal, struct, sys
signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a report cut short by head is not an error
from collections import defaultdict

exe, mapfile, player = sys.argv[1:4]
LIMIT = int(sys.argv[4]) or 65536
enforce = int(sys.argv[4]) != 0
b = open(exe, "rb").read()
pe = struct.unpack_from("<I", b, 0x3C)[0]
count, optsize = struct.unpack_from("<H", b, pe + 6)[0], struct.unpack_from("<H", b, pe + 20)[0]
headers = struct.unpack_from("<I", b, pe + 24 + 60)[0]
print(f"brackwater.exe: {len(b):,} bytes (limit {LIMIT:,}: {LIMIT - len(b):+,})")
print(f"\nsections               file    memory")
print(f"  {'headers':<14} {headers:>8,}")
song = None
for i in range(count):
    name, vsize, addr, rsize, raw = struct.unpack_from("<8sIIII", b, pe + 24 + optsize + 40 * i)
    name = name.rstrip(b"\0").decode()
    print(f"  {name:<14} {rsize:>8,} {vsize:>9,}")
    if name == ".song":
        song = b[raw:raw + vsize]
if song and song[:4] == b"BWS1":
    size, _, packed = struct.unpack_from("<III", song, 4)
    print(f"\nsong: {size:,} bytes, packed to {packed:,} ({100.0 * packed / size:.1f}%); "
          f"its section with text and caption {len(song):,} ({(len(song) + 511) // 512 * 512:,} in the file)")
print(f"player (songplayer.exe): {len(open(player, 'rb').read()):,} bytes")

# The link map: input sections under each output section, with their sizes and objects.
sizes = defaultdict(lambda: defaultdict(int))
out = None
pending = None
for line in open(mapfile, errors="replace"):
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
        obj = m.group(4).strip()
        obj = re.sub(r"^.*/", "", obj)
        size = int(m.group(3), 16)
        if size:
            sizes[obj][out] += size
    pending = None
kinds = [".text", ".rdata", ".data", ".bss"]
print(f"\nby object file (memory bytes the linker kept)")
print(f"  {'object':<44}" + "".join(f"{k:>10}" for k in kinds))
total = defaultdict(int)
for obj, per in sorted(sizes.items(), key=lambda kv: -sum(v for k, v in kv[1].items() if k != ".bss")):
    if not any(per.get(k) for k in kinds[:3]):
        continue
    print(f"  {obj[:44]:<44}" + "".join(f"{per.get(k, 0):>10,}" for k in kinds))
    for k in kinds:
        total[k] += per.get(k, 0)
print(f"  {'all':<44}" + "".join(f"{total[k]:>10,}" for k in kinds))
if len(b) > LIMIT and enforce:
    print(f"\nFAIL: brackwater.exe is {len(b):,} bytes, over the {LIMIT:,} the program may take")
    sys.exit(1)
print(f"\nsize: brackwater.exe {len(b):,} of {LIMIT:,} bytes")
PY
