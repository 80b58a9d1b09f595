#!/usr/bin/env python3
"""Composes the speech demo: a short sung melody on channel 16 over a pad and a bass.

Standard library only; the output is deterministic. Build and render from the top of
the tree:

    python3 songs/speech_demo/compose.py
    build/release/tools/songtool build songs/speech_demo/speech_demo.mid \\
        --patches songs/speech_demo/patches.txt --lyrics songs/speech_demo/lyrics.txt \\
        -o songs/speech_demo/speech_demo.img
    build/release/tools/songtool render songs/speech_demo/speech_demo.img speech_demo.wav

Channel 16 sings one syllable per note (lyrics.txt): each syllable waits for its
note-on with "!", holds its vowel until the note-off with "_", and sings its final
consonant after the note-off, so every note ends with a short gap for it.
"""

import argparse
import os
import struct

PPQ = 96
Q = PPQ
BAR = 4 * Q
TEMPO = 650000  # microseconds per quarter, about 92 bpm

PAD, BASS, VOICE = 0, 1, 15  # MIDI channels, 0-based
PROGRAMS = {PAD: 0, BASS: 1, VOICE: 2}

# (note, beats[, gap in twelfths of a beat]) per syllable of "we sing the song of the sea / and the wind sings back to me".
# Notes sound an octave below their names (note 69 plays 220 Hz): a baritone range.
MELODY = [
    (64, 1), (67, 1), (69, 1), (67, 1),
    (64, 1), (62, 1), (60, 2),
    (64, 1), (65, 1), (67, 1), (69, 1, 4),  # "sings": a longer coda, "ngz"
    (67, 1), (62, 1), (60, 2),
]
# One chord per bar: pad tones and the bass root.
CHORDS = [((48, 52, 55), 36), ((45, 48, 52), 33), ((41, 45, 48), 29), ((43, 47, 50), 31)]
LEAD_IN = 1  # bars of accompaniment before the voice enters
GAP = 3  # twelfths of a beat between note-off and the next syllable: time for the final consonant


def var_len(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def compose():
    events = []  # (tick, order, bytes): note-offs before note-ons on one tick

    def note(ch, start, length, key, velocity):
        events.append((start, 1, bytes([0x90 | ch, key, velocity])))
        events.append((start + length, 0, bytes([0x80 | ch, key, 0])))

    for ch, program in PROGRAMS.items():
        events.append((0, -1, bytes([0xC0 | ch, program])))

    t = LEAD_IN * BAR
    for key, beats, *gap in MELODY:
        note(VOICE, t, beats * Q - (gap[0] if gap else GAP) * Q // 12, key, 100)
        t += beats * Q
    end = t + BAR

    bars = (end - 1) // BAR
    for bar in range(bars):
        tones, root = CHORDS[bar % len(CHORDS)]
        start = bar * BAR
        for i, key in enumerate(tones):
            note(PAD, start + 4 * i, BAR - 8 - 4 * i, key + 12, 58)
        note(BASS, start, 2 * Q - 8, root, 90)
        note(BASS, start + 2 * Q, 2 * Q - 8, root + 7 if bar % 2 else root + 12, 80)
    last_tones, last_root = CHORDS[0]
    for i, key in enumerate(last_tones):
        note(PAD, bars * BAR + 4 * i, BAR + Q, key + 12, 58)
    note(BASS, bars * BAR, BAR, last_root, 90)

    events.sort(key=lambda e: (e[0], e[1]))
    track = bytearray()
    track += var_len(0) + b"\xff\x51\x03" + TEMPO.to_bytes(3, "big")
    track += var_len(0) + b"\xff\x58\x04\x04\x02\x18\x08"
    last = 0
    for tick, _, data in events:
        track += var_len(tick - last) + data
        last = tick
    track += var_len(Q) + b"\xff\x2f\x00"
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, PPQ)
            + b"MTrk" + struct.pack(">I", len(track)) + bytes(track))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-o", default=os.path.join(here, "speech_demo.mid"), help="output MIDI file")
    args = parser.parse_args()
    data = compose()
    with open(args.o, "wb") as f:
        f.write(data)
    print(f"wrote {args.o}: {len(data)} bytes")


if __name__ == "__main__":
    main()
