#!/usr/bin/env bash
# The folders show what depends on what: every project include runs down a layer or stays in
# its own, no unit (a header with its source) reaches itself through others' includes, and no
# file but the lane types and the platform names an instruction set's intrinsics.
# Usage: include_layers.sh SOURCE_DIR [BINARY_DIR]
set -euo pipefail
cd "$1"
python3 - <<'EOF'
import os, re, sys

# Layers from the bottom up: each names its files (a folder, or single files) and the layers
# its files may include besides their own. A file belongs to the first layer that names it.
LAYERS = [
    ("lanes", ["synth/lanes_isa.h", "synth/lanes.h", "synth/lane_loops.h", "synth/platform.h"], []),
    ("synth base", ["synth/fp_mode.h", "synth/rate_constants.h", "synth/patch_layout.h",
                    "synth/modulation_plan.h", "synth/engine_widths.h"], ["lanes"]),
    ("voice", ["synth/voice/"], ["lanes", "synth base"]),
    ("effects", ["synth/effects/"], ["lanes", "synth base", "voice"]),
    ("speech", ["synth/speech/"], ["lanes", "synth base", "voice"]),
    ("engine", ["synth/"], ["lanes", "synth base", "voice", "effects", "speech"]),
    ("audio_out", ["audio_out/"], ["lanes"]),
    ("include", ["include/"], []),
    ("player", ["player/"], ["engine", "speech", "synth base", "audio_out", "include"]),
    ("shell", ["shell/"], ["player", "audio_out", "include", "engine", "synth base", "lanes"]),
    ("toolkit", ["toolkit/"], ["player", "audio_out", "engine", "speech", "voice", "effects",
                               "synth base", "lanes"]),
    ("tools", ["tools/"], ["toolkit", "shell", "player", "audio_out", "engine", "speech", "voice",
                           "effects", "synth base", "lanes", "include"]),
    ("plugin", ["plugin/"], ["toolkit", "player", "audio_out", "engine", "speech", "voice",
                             "effects", "synth base", "lanes", "include"]),
    ("examples", ["examples/"], ["include"]),
]
order = {name: i for i, (name, _, _) in enumerate(LAYERS)}

def layer_of(path):
    for name, prefixes, _ in LAYERS:
        if any(path == p or (p.endswith("/") and path.startswith(p)) for p in prefixes):
            return name
    return None

sources = []
for top in sorted({p.split("/")[0] for _, ps, _ in LAYERS for p in ps}):
    for d, dirs, files in os.walk(top):
        dirs.sort()
        for f in sorted(files):
            if f.endswith((".h", ".cpp", ".c")):
                sources.append(os.path.join(d, f))

includes = {}  # file -> [(line, included file)]
for path in sources:
    for number, line in enumerate(open(path, encoding="utf-8", errors="replace"), 1):
        m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
        if m and os.path.exists(m.group(1)):  # not generated headers or system ones
            includes.setdefault(path, []).append((number, m.group(1)))

# A unit is its header, its source and its render templates (x.h, x.cpp, x_render.h,
# x_stages_render.h), and a state record x_state.h that builds on x.h.
def unit(p):
    stem = re.sub(r"(_stages)?_render$", "", os.path.splitext(p)[0])
    if stem.endswith("_state") and any(t == stem[:-6] + ".h" for _, t in includes.get(p, [])):
        stem = stem[:-6]
    return stem

errors = []
edges = {}  # unit -> {unit: (file, line, include)}
for path in sources:
    here = layer_of(path)
    allowed = {here} | set(next(m for n, _, m in LAYERS if n == here))
    for number, target in includes.get(path, []):
        there = layer_of(target)
        if there is None:
            errors.append(f"{path}:{number}: includes {target}, which is in no layer of the engine or its programs")
        elif there not in allowed:
            way = "up" if order[there] > order[here] else "across"
            errors.append(f"{path}:{number}: {here} includes {target} ({there}): {way} a layer")
        if unit(target) != unit(path):
            edges.setdefault(unit(path), {}).setdefault(unit(target), (path, number, target))

# Circles among units: a depth-first search that reports each circle once, by its units.
seen_circles = set()
state = {}
stack = []
def visit(u):
    state[u] = 1
    stack.append(u)
    for v in sorted(edges.get(u, {})):
        if state.get(v) == 1:
            circle = stack[stack.index(v):]
            key = frozenset(circle)
            if key not in seen_circles:
                seen_circles.add(key)
                steps = []
                for a, b in zip(circle, circle[1:] + [v]):
                    f, n, t = edges[a][b]
                    steps.append(f"{f}:{n} includes {t}")
                errors.append("circle: " + "; ".join(steps))
        elif v not in state:
            visit(v)
    stack.pop()
    state[u] = 2
sys.setrecursionlimit(10000)
for u in sorted(edges):
    if u not in state:
        visit(u)

# Instruction-set intrinsics live in the lane types and the platform header alone: every other
# file, tests and benchmarks included, is written in lane operations.
ISA_FILES = {"synth/lanes_isa.h", "synth/lanes.h", "synth/platform.h"}
INTRINSIC = re.compile(
    r"#\s*include\s*<(\w*intrin\.h|arm_neon\.h|arm_acle\.h|cpuid\.h)>"
    r"|\b_mm(256|512)?_\w+\s*\(|\b_MM_\w+|\b__m(64|128|256|512)[di]?\b|\b__builtin_ia32_\w+"
    r"|\b(float|u?int|poly)(8|16|32|64)x\d+(x\d+)?_t\b|\bv[a-z0-9]+q?_[fsup](8|16|32|64)\s*\(")
scanned = 0
for top in ["synth", "audio_out", "player", "shell", "toolkit", "tools", "plugin", "include", "examples", "tests",
            "bench", "fuzz"]:
    for d, dirs, files in os.walk(top):
        dirs.sort()
        for f in sorted(files):
            path = os.path.join(d, f)
            if not f.endswith((".h", ".cpp", ".c")) or path in ISA_FILES:
                continue
            scanned += 1
            for number, line in enumerate(open(path, encoding="utf-8", errors="replace"), 1):
                m = INTRINSIC.search(line.split("//")[0])
                if m:
                    errors.append(f"{path}:{number}: uses {m.group(0).strip()}: instruction-set code belongs in "
                                  "the lane types (synth/lanes.h) or the platform (synth/platform.h)")

for e in errors:
    print("FAIL:", e, file=sys.stderr)
if errors:
    sys.exit(1)
print(f"{len(sources)} files: every include runs down a layer or within one, and no unit reaches itself; "
      f"{scanned} files outside the lane types and the platform use no intrinsics")
EOF
