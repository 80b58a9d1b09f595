#!/usr/bin/python3
"""Independent reading of a MIDI file, compared with the sequencer steps of its song image.

usage: midi_reference.py FILE.mid EVENTS.txt [--rate HZ] [--length INFO.txt]

EVENTS.txt is the output of `songtool events` for the image built from FILE.mid with a patch
text that covers every program and has no drums line. Every kept event (notes, programs,
pitch bend, controllers 1-7 of channels that play notes) must appear on its tick, in order
per channel and kind, and every step's frame must follow from the tempo map. With --length
the song length printed by `songtool info` is checked as well.
"""
import sys
from collections import defaultdict

import io

import mido


def tolerant_bytes(path):
    """The file's bytes with key signatures out of range set to C major: the converter skips
    them, and mido would refuse the whole file."""
    data = bytearray(open(path, "rb").read())
    i = data.find(b"\xff\x59\x02")
    while i >= 0 and i + 5 <= len(data):
        sf = data[i + 3] - 256 if data[i + 3] > 127 else data[i + 3]
        if not -7 <= sf <= 7 or data[i + 4] > 1:
            data[i + 3] = data[i + 4] = 0
        i = data.find(b"\xff\x59\x02", i + 1)
    return bytes(data)


def read(path):
    mid = mido.MidiFile(file=io.BytesIO(tolerant_bytes(path)))
    merged = []  # (tick, track, index, msg)
    length = 0
    for t, track in enumerate(mid.tracks):
        tick = 0
        for i, msg in enumerate(track):
            tick += msg.time
            length = max(length, tick)
            if msg.type == "end_of_track":
                break
            merged.append((tick, t, i, msg))
    merged.sort(key=lambda e: (e[0], e[1], e[2]))
    return mid.ticks_per_beat, merged, length


def expected_lanes(merged):
    tempo = []  # (tick, microseconds per quarter), one per tick, last one wins
    raw_notes = defaultdict(list)
    lanes = defaultdict(list)  # (tick, channel, lane) -> values in order
    for tick, _, _, msg in merged:
        if msg.type == "set_tempo":
            if tempo and tempo[-1][0] == tick:
                tempo[-1] = (tick, msg.tempo)
            else:
                tempo.append((tick, msg.tempo))
        elif msg.type == "time_signature":
            if not tempo or tempo[-1][0] != tick:
                tempo.append((tick, tempo[-1][1] if tempo else 500000))
        elif msg.type in ("note_on", "note_off"):
            vel = msg.velocity if msg.type == "note_on" else 0
            raw_notes[msg.channel].append((tick, msg.note, vel))
        elif msg.type == "program_change":
            lanes[(tick, msg.channel, "program")].append((msg.program,))
        elif msg.type == "pitchwheel":
            v = msg.pitch + 8192
            lanes[(tick, msg.channel, "bend")].append((v & 0x7F, v >> 7))
        elif msg.type == "control_change" and 1 <= msg.control <= 7:
            lanes[(tick, msg.channel, "cc%d" % msg.control)].append((msg.value,))
    # A release of a note sounding from an earlier tick goes before the tick's other notes.
    for ch, notes in raw_notes.items():
        sounding = defaultdict(int)
        i = 0
        while i < len(notes):
            j = i
            while j < len(notes) and notes[j][0] == notes[i][0]:
                j += 1
            group = notes[i:j]
            left = dict(sounding)
            early, late = [], []
            for n in group:
                if n[2] == 0 and left.get(n[1], 0) > 0:
                    early.append(n)
                    left[n[1]] -= 1
                else:
                    late.append(n)
            for tick, note, vel in early + late:
                if vel:
                    sounding[note] += 1
                elif sounding[note]:
                    sounding[note] -= 1
                lanes[(tick, ch, "note")].append((note, vel))
            i = j
    playing = {ch for ch, notes in raw_notes.items() if notes}
    lanes = {k: v for k, v in lanes.items() if k[1] in playing}
    return tempo, lanes


def frame_function(tempo, first_tick, tpq, rate):
    """Frame of a tick: the sum of tick spans times floor(rate/100) x tempo, over tpq x 10000."""
    den = tpq * 10000
    base = rate // 100

    def frame_of(tick):
        total = 0
        pos = first_tick
        current = 500000
        for t, us in tempo:
            if t > tick:
                break
            if t > pos:
                total += (t - pos) * base * current
                pos = t
            current = us
        total += (tick - pos) * base * current
        return total // den

    return frame_of


def parse_events(path):
    steps = []
    with open(path) as f:
        for line in f:
            frame, tick, hexs = line.split()
            steps.append((int(frame), int(tick), bytes.fromhex(hexs)))
    return steps


def main():
    args = sys.argv[1:]
    rate = 44100
    info = None
    if "--rate" in args:
        k = args.index("--rate")
        rate = int(args[k + 1])
        del args[k:k + 2]
    if "--length" in args:
        k = args.index("--length")
        info = args[k + 1]
        del args[k:k + 2]
    midi_path, events_path = args
    tpq, merged, length = read(midi_path)
    tempo, want = expected_lanes(merged)
    steps = parse_events(events_path)
    problems = []

    got = defaultdict(list)
    for frame, tick, stream in steps:
        status = 0
        i = 0
        while i < len(stream) and stream[i] != 0xFD:
            if stream[i] & 0x80:
                status = stream[i]
                i += 1
            kind, ch = status >> 4, status & 15
            if kind == 0xC:
                got[(tick, ch, "program")].append((stream[i],))
                i += 1
                continue
            a, b = stream[i], stream[i + 1]
            i += 2
            if kind == 0x9:
                got[(tick, ch, "note")].append((a, b))
            elif kind == 0xE:
                got[(tick, ch, "bend")].append((a, b))
            elif kind == 0xB:
                got[(tick, ch, "cc%d" % a)].append((b,))
            else:
                problems.append("tick %d: unexpected status %02x" % (tick, status))
        if i >= len(stream):
            problems.append("tick %d: stream without terminator" % tick)

    keys = set(want) | set(got)
    for key in sorted(keys):
        if want.get(key, []) != got.get(key, []):
            problems.append("tick %d channel %d %s: expected %s, songtool gave %s"
                            % (key[0], key[1] + 1, key[2], want.get(key), got.get(key)))

    entry_ticks = [k[0] for k in want] + [t for t, _ in tempo]
    if entry_ticks:
        frame_of = frame_function(tempo, min(entry_ticks), tpq, rate)
        last = -1
        for frame, tick, _ in steps:
            if tick < last:
                problems.append("tick %d comes after tick %d" % (tick, last))
            last = tick
            if frame != frame_of(tick):
                problems.append("tick %d: frame %d, expected %d" % (tick, frame, frame_of(tick)))
                break
        step_ticks = {t for _, t, _ in steps}
        missing = sorted(set(entry_ticks) - step_ticks)
        if missing:
            problems.append("no step on ticks %s" % missing[:10])

    if info:
        with open(info) as f:
            text = f.read()
        if "song length: %d ticks" % length not in text:
            problems.append("song length is not %d ticks" % length)

    kept = sum(len(v) for v in want.values())
    if problems:
        print("%s: %d differences, first ones:" % (midi_path, len(problems)))
        for p in problems[:15]:
            print("  " + p)
        return 1
    print("%s: %d events on %d ticks agree, %d tempo entries" % (midi_path, kept, len(steps), len(tempo)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
