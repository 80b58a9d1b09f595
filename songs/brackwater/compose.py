#!/usr/bin/env python3
"""Composes "Brackwater" and writes it as a Standard MIDI File (brackwater.mid).

Standard library only; the output is fully deterministic. Run from anywhere:
    python3 songs/brackwater/compose.py [-o OUT.mid]

The piece is in D minor at 161.5 beats per minute, 93 bars of 4/4 plus a short tail:
  bars  0-7   intro: tide wash and pad fading in, glass drops from bar 4
  bars  8-15  the pulse enters: arpeggio, bass, hats
  bars 16-31  first theme over drums, bass, chord stabs
  bars 32-39  bridge: half-time, drops and pad, the tide comes back
  bars 40-55  second theme, lifted harmony, vibrato swells, shaker
  bars 56-71  first theme again with a glass descant and claps
  bars 72-79  breakdown: pad, long bass, an echo of the theme
  bars 80-89  outro: the pulse returns and thins out
  bars 90-92  the last chord rings under the fading tide

Sound shaping lives in the patch bank; this file fixes notes, velocities and the
controller-7 levels, fades and swells. Every channel holds at most two note events
(note-ons and note-offs together) on any one tick, so chords are strummed.
"""

import argparse
import math
import os
import struct

PPQ = 128
Q = PPQ
E = Q // 2
S = Q // 4
BAR = 4 * Q
SONG_END = 47838
TEMPO = 371519  # microseconds per quarter, about 161.5 bpm

# Every channel level (controller 7) is scaled by this, keeping the mix's peaks below
# full scale; the levels below are the balance between the parts.
LEVEL_TRIM = 0.88

# MIDI channel (1-based) -> program in the bank.
PROGRAMS = {1: 0, 2: 1, 3: 2, 4: 3, 7: 4, 8: 5, 9: 6, 10: 7, 12: 8, 14: 9}

# Silent channels select the spare programs so that the bank keeps them.
SPARE_PROGRAMS = {5: 10, 6: 11, 11: 12, 13: 13}

# Drum keys: the kit patch and the cymbal patch tell their sounds apart by key.
KICK, SNARE = 43, 84
CLAP, SHAKER = 50, 86
HAT_CLOSED, HAT_OPEN, CRASH = 60, 84, 96

NOTE_NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def pitch(name):
    """'C#5', 'Bb3', 'D4' -> MIDI note number, C4 = 60."""
    pc = NOTE_NAMES[name[0]]
    i = 1
    while i < len(name) and name[i] in "#b":
        pc += 1 if name[i] == "#" else -1
        i += 1
    return pc + 12 * (int(name[i:]) + 1)


class Lcg:
    """Small deterministic generator for humanising velocities."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.state >> 8

    def jitter(self, spread):
        return (self.next() % (2 * spread + 1)) - spread


# Harmony: chord name -> (bass root, pitch classes).
CHORDS = {
    "Dm": (38, (2, 5, 9)),
    "Bb": (34, (10, 2, 5)),
    "F": (41, (5, 9, 0)),
    "C": (36, (0, 4, 7)),
    "Gm": (43, (7, 10, 2)),
    "A": (45, (9, 1, 4)),
    "Am": (45, (9, 0, 4)),
}

P1 = ["Dm", "Bb", "F", "C"]
P2 = ["Dm", "Bb", "Gm", "A"]
BRIDGE = ["Gm", "Bb", "Dm", "C", "Gm", "Bb", "A", "A"]
DEV = ["Bb", "C", "Am", "Dm", "Gm", "Bb", "C", "A"]

HARMONY = (P1 + P1 + P1 + P2 + P1 + P2 + P1 + P2 + BRIDGE + DEV + DEV
           + P1 + P2 + P1 + P2 + P1 + P2 + P1 + P2 + ["Bb", "C", "Dm", "Dm", "Dm"])
assert len(HARMONY) == 93


def voicing(chord, low, count=3):
    """The chord's tones upward from `low`: the closest inversion above it."""
    pcs = CHORDS[chord][1]
    notes = []
    n = low
    while len(notes) < count:
        if n % 12 in pcs:
            notes.append(n)
        n += 1
    return notes


class Song:
    def __init__(self):
        self.notes = {ch: [] for ch in PROGRAMS}  # (start, end, pitch, velocity)
        self.cc = {ch: {} for ch in PROGRAMS}  # controller -> {tick: value}

    def note(self, ch, start, length, note, vel):
        assert 0 <= note <= 127 and 1 <= vel <= 127, (ch, start, note, vel)
        assert length >= 2
        self.notes[ch].append((start, start + length, note, vel))

    def control(self, ch, number, tick, value):
        if number == 7:
            value *= LEVEL_TRIM
        self.cc[ch].setdefault(number, {})[tick] = max(0, min(127, int(round(value))))

    def ramp(self, ch, number, start, end, v0, v1, step=16, shape="linear"):
        """Controller run from v0 at `start` to v1 at `end`, one entry per `step` ticks."""
        t = start
        while t <= end:
            x = (t - start) / float(end - start) if end > start else 1.0
            if shape == "smooth":
                x = 0.5 - 0.5 * math.cos(math.pi * x)
            self.control(ch, number, t, v0 + (v1 - v0) * x)
            t += step


def melody(song, ch, start_bar, phrase, vel, gate=0.92, octave_shift=0, rng=None,
           accent_first=6):
    """Writes a phrase given as bars of 'Note:eighths' tokens; 'r' is a rest."""
    t = start_bar * BAR
    for bar in phrase:
        bar_start = t
        for token in bar.split():
            name, length = token.split(":")
            ticks = int(float(length) * E)
            if name != "r":
                n = pitch(name) + 12 * octave_shift
                v = vel + (accent_first if t == bar_start else 0)
                if rng:
                    v += rng.jitter(4)
                song.note(ch, t, max(4, int(ticks * gate)), n, min(127, v))
            t += ticks
        assert t - bar_start == BAR, ("bar length", bar, t - bar_start)
    return t


THEME_A = [
    "A4:2 D5:1 E5:1 F5:3 E5:1",
    "D5:3 C5:1 D5:2 F5:2",
    "C5:2 A4:1 C5:1 F5:2 G5:2",
    "E5:6 r:2",
    "A4:2 D5:1 E5:1 F5:2 A5:2",
    "G5:3 F5:1 D5:2 F5:2",
    "G5:2 Bb5:2 A5:1 G5:1 F5:2",
    "E5:3 C#5:1 A4:4",
    "D5:1 F5:1 A5:2 G5:1 F5:1 E5:1 F5:1",
    "D5:4 r:2 D5:1 E5:1",
    "F5:2 E5:1 F5:1 A5:2 C6:2",
    "G5:6 r:2",
    "A5:2 F5:1 A5:1 D6:2 C6:1 A5:1",
    "Bb5:3 A5:1 F5:2 D5:2",
    "G5:2 F5:1 E5:1 D5:2 E5:2",
    "C#5:2 E5:2 A4:4",
]

THEME_B = [
    "F5:6 D5:2",
    "E5:4 G5:4",
    "A5:6 G5:1 E5:1",
    "F5:3 E5:1 D5:4",
    "D5:2 G5:2 Bb5:4",
    "A5:3 G5:1 F5:4",
    "G5:2 E5:2 C5:2 E5:2",
    "C#5:4 E5:4",
    "D6:6 Bb5:2",
    "C6:4 G5:2 C6:2",
    "E6:4 D6:2 C6:2",
    "D6:8",
    "Bb5:2 A5:2 G5:2 D5:2",
    "F5:3 G5:1 A5:4",
    "G5:2 C6:2 Bb5:2 G5:2",
    "A5:8",
]

# Glass drops: sparse high notes, echoed by the patch's delay.
DROPS_1 = ["A5:2 r:2 D6:2 r:2", "F5:4 r:4", "C6:2 r:2 A5:2 r:2", "G5:4 r:4"]
DROPS_2 = ["A5:2 r:2 D6:2 r:2", "F5:4 r:4", "D6:2 r:2 Bb5:2 r:2", "A5:4 r:4"]
DROPS_BRIDGE = ["D6:2 r:2 Bb5:2 r:2", "F6:4 r:4", "A5:2 r:2 D6:2 r:2", "E6:4 r:4",
                "D6:2 r:2 G5:2 r:2", "F6:2 r:2 D6:2 r:2", "E6:4 C#6:2 r:2", "A5:6 r:2"]

# The descant of the return: the first theme's outline an octave up, slower.
DESCANT = [
    "D6:4 F6:4", "D6:4 F6:4", "C6:4 A5:4", "G5:8",
    "A5:4 D6:4", "Bb5:4 D6:4", "Bb5:4 G5:4", "A5:8",
    "F6:4 E6:4", "D6:4 F6:4", "F6:4 E6:4", "E6:8",
    "D6:4 A5:4", "D6:4 F6:4", "G6:4 E6:4", "E6:8",
]

# The echo in the breakdown: fragments of the first theme.
ECHO = [
    "A4:2 D5:1 E5:1 F5:4", "r:8", "C5:2 A4:1 C5:1 F5:4", "r:8",
    "A4:2 D5:1 E5:1 F5:2 A5:2", "G5:8", "r:8", "r:8",
]


def pad_part(song, rng):
    ch = 4
    # A chord on every bar; the last one is held over the final three bars.
    for bar, chord in enumerate(HARMONY):
        notes = voicing(chord, 55, 3)
        notes.append(notes[0] + 12)
        start = bar * BAR
        if bar >= 90:
            if bar > 90:
                continue
            length = 3 * BAR - 160
        else:
            length = BAR - 6
        for i, n in enumerate(notes):
            song.note(ch, start + 3 * i, length - 3 * i, n, 70 + rng.jitter(3))
    # Level: fade in over the intro, sit lower under the themes, swell in the
    # bridge and breakdown, fade out at the end.
    song.control(ch, 7, 1, 0)
    song.ramp(ch, 7, 16, 6 * BAR, 0, 96, shape="smooth")
    song.ramp(ch, 7, 15 * BAR, 16 * BAR, 96, 72, shape="smooth")
    song.ramp(ch, 7, 31 * BAR, 32 * BAR, 72, 100, shape="smooth")
    # Bridge swells, one per two bars.
    for k in range(4):
        b = (32 + 2 * k) * BAR
        song.ramp(ch, 7, b + 16, b + BAR, 100, 112, shape="smooth")
        song.ramp(ch, 7, b + BAR + 16, b + 2 * BAR, 112, 100, shape="smooth")
    song.ramp(ch, 7, 39 * BAR + 16, 40 * BAR, 100, 74, shape="smooth")
    song.ramp(ch, 7, 55 * BAR, 56 * BAR, 74, 80, shape="smooth")
    song.ramp(ch, 7, 71 * BAR, 72 * BAR, 80, 104, shape="smooth")
    for k in range(4):
        b = (72 + 2 * k) * BAR
        song.ramp(ch, 7, b + 16, b + BAR, 104, 116, shape="smooth")
        song.ramp(ch, 7, b + BAR + 16, b + 2 * BAR, 116, 104, shape="smooth")
    song.ramp(ch, 7, 80 * BAR + 16, 81 * BAR, 104, 84, shape="smooth")
    song.ramp(ch, 7, 88 * BAR, 90 * BAR, 84, 100, shape="smooth")
    song.ramp(ch, 7, 91 * BAR, SONG_END - 14, 100, 0, shape="smooth")
    # A little motion from the first LFO in the quiet sections.
    for bar0, bar1, depth in ((0, 16, 30), (32, 40, 40), (72, 80, 40), (88, 93, 24)):
        song.control(ch, 1, bar0 * BAR + 2, depth)
        song.control(ch, 1, min(bar1 * BAR, SONG_END - 40) - 2, 0)


def tide_part(song, rng):
    """Channel 12: filtered-noise wash; controller 7 rolls like waves."""
    ch = 12
    spans = [(0, 16, "D3"), (32, 40, "A3"), (72, 80, "D3"), (84, 93, "A2")]
    song.control(ch, 7, 1, 0)
    for bar0, bar1, name in spans:
        start = bar0 * BAR
        end = min(bar1 * BAR, SONG_END - 30)
        n = pitch(name)
        song.note(ch, start + 4, end - start - 40, n, 90)
        song.note(ch, start + 8, end - start - 44, n + 7, 84)
        # Waves: a swell every two bars, deeper in the middle of each span.
        t = start + 16
        period = 2 * BAR
        span_len = end - start
        while t < end - 64:
            x = (t - start) / float(period)
            envelope = math.sin(math.pi * min(1.0, (t - start) / float(span_len)))
            swell = 0.5 - 0.5 * math.cos(2 * math.pi * x)
            v = envelope * (36 + 56 * swell)
            song.control(ch, 7, t, v)
            t += 16
        song.control(ch, 7, end - 32, 0)


D_MINOR = (2, 4, 5, 7, 9, 10, 0)


def approach(chord, root, target):
    """A passing note into `target` from a step away, in the key and clear of the chord."""
    tones = CHORDS[chord][1]
    side = -1 if target > root else 1
    for offset in (2 * side, -2 * side, side, -side):
        n = target + offset
        pc = n % 12
        if pc in D_MINOR and all((pc - t) % 12 not in (1, 11) for t in tones):
            return n
    return target + 2 * side


def bass_part(song, rng):
    ch = 1
    song.control(ch, 7, 1, 118)

    def root(bar):
        return CHORDS[HARMONY[bar]][0]

    for bar in range(93):
        r = root(bar)
        t = bar * BAR
        if bar < 8:
            continue
        if bar < 16 or 72 <= bar < 80:
            # Long notes: a whole bar, retaken on beat 3 in the breakdown.
            if bar < 16:
                song.note(ch, t, BAR - 24, r, 96 + rng.jitter(3))
            else:
                song.note(ch, t, 2 * Q + E - 8, r, 96 + rng.jitter(3))
                song.note(ch, t + 3 * Q - E // 2, Q + E - 8, r + 12 if bar % 2 else r, 84)
        elif 32 <= bar < 40:
            # Half-time bridge: dotted quarter, eighth, half.
            song.note(ch, t, 3 * E - 10, r, 100)
            song.note(ch, t + 3 * E, E - 10, r + 12, 84)
            song.note(ch, t + 2 * Q, 2 * Q - 20, r, 96)
        elif 40 <= bar < 56:
            # Second theme: syncopated 3-3-2 eighths with a walk into the next bar.
            nxt = root(bar + 1)
            song.note(ch, t, 3 * E - 12, r, 106 + rng.jitter(3))
            song.note(ch, t + 3 * E, 3 * E - 12, r, 96 + rng.jitter(3))
            song.note(ch, t + 6 * E, E - 10, r + 12, 92)
            song.note(ch, t + 7 * E, E - 10, approach(HARMONY[bar], r, nxt), 88)
        elif bar >= 90:
            if bar == 90:
                song.note(ch, t, 3 * BAR - 200, r, 100)
        elif bar in (88, 89):
            song.note(ch, t, 2 * Q - 16, r, 100)
            song.note(ch, t + 2 * Q, 2 * Q - 16, r, 92)
        else:
            # Driving eighths with octave kicks on the offbeats of beats 2 and 4.
            pattern = [0, 0, 0, 12, 0, 0, 12, 0]
            for i, off in enumerate(pattern):
                acc = 10 if i in (0, 4) else (4 if off else 0)
                song.note(ch, t + i * E, E - 14, r + off, 90 + acc + rng.jitter(3))


def chord_stabs(song, rng):
    ch = 2
    song.control(ch, 7, 1, 58)
    # 16th positions of the stabs in a bar and their lengths in 16ths.
    verse = [(0, 2), (3, 2), (6, 3), (10, 2), (12, 3)]
    dev = [(2, 1), (6, 1), (10, 1), (14, 1)]
    for bar, chord in enumerate(HARMONY):
        if not (16 <= bar < 32 or 40 <= bar < 72 or 80 <= bar < 88):
            continue
        notes = voicing(chord, 62, 3)
        pattern = dev if 40 <= bar < 56 else verse
        for pos, length in pattern:
            t = bar * BAR + pos * S
            base = 92 if pos % 4 == 0 else 80
            for i, n in enumerate(notes):
                song.note(ch, t + 2 * i, length * S - 10 - 2 * i, n, base - 4 * i + rng.jitter(3))


def arp_part(song, rng):
    ch = 7
    song.control(ch, 7, 1, 30)
    shape = [0, 1, 2, 3, 4, 3, 2, 1, 0, 2, 1, 3, 2, 4, 3, 5]
    for bar, chord in enumerate(HARMONY):
        if not (8 <= bar < 32 or 32 <= bar < 40 or 56 <= bar < 72 or 80 <= bar < 88):
            continue
        tones = voicing(chord, 57, 3)
        tones = tones + [n + 12 for n in tones]
        for i in range(16):
            if 32 <= bar < 40 and i % 2:
                continue  # half the notes in the bridge
            t = bar * BAR + i * S
            acc = 14 if i % 4 == 0 else (6 if i % 2 == 0 else 0)
            song.note(ch, t, S - 12, tones[shape[i]], 74 + acc + rng.jitter(4))
    # The arpeggio enters softly and opens up.
    song.ramp(ch, 7, 8 * BAR, 12 * BAR, 30, 62, step=32, shape="smooth")
    song.ramp(ch, 7, 84 * BAR, 88 * BAR, 62, 40, step=32, shape="smooth")


def glass_part(song, rng):
    ch = 8
    song.control(ch, 7, 1, 92)
    melody(song, ch, 4, DROPS_1, 92, gate=0.9, rng=rng)
    melody(song, ch, 12, DROPS_2, 88, gate=0.9, rng=rng)
    melody(song, ch, 32, DROPS_BRIDGE, 94, gate=0.9, rng=rng)
    melody(song, ch, 56, DESCANT, 80, gate=0.85, rng=rng)
    melody(song, ch, 76, DROPS_2, 90, gate=0.9, rng=rng)
    # The last chord, spelled out as falling drops.
    t = 90 * BAR
    for i, name in enumerate(["A5", "F5", "D5", "A4"]):
        song.note(ch, t + i * 2 * Q, 2 * Q - 20, pitch(name), 88 - 6 * i)


def lead_part(song, rng):
    ch = 3
    song.control(ch, 7, 1, 116)
    melody(song, ch, 16, THEME_A, 100, rng=rng)
    melody(song, ch, 40, THEME_B, 98, gate=0.96, rng=rng)
    melody(song, ch, 56, THEME_A, 104, rng=rng)
    melody(song, ch, 72, ECHO, 86, rng=rng)
    # Vibrato swells on the long notes of the second theme: the depth of the
    # first LFO rises through each held note and drops before the next bar.
    song.control(ch, 1, 16 * BAR - 4, 0)

    def swell(t0, t1, t2, depth):
        song.ramp(ch, 1, t0, t1, 0, depth, step=32)
        song.ramp(ch, 1, t1 + 32, t2, depth, 0, step=32)

    for bar in range(40, 56):
        t = bar * BAR
        swell(t + Q, t + 3 * Q, t + BAR - 8, 36)
    # The theme's long notes get a touch too.
    for bar in list(range(16, 32)) + list(range(56, 72)):
        if bar % 4 == 3:
            t = bar * BAR
            swell(t + Q, t + 3 * Q, t + BAR - 8, 28)
    for bar in range(72, 80):
        t = bar * BAR
        swell(t + 2 * Q, t + 3 * Q, t + BAR - 8, 24)
    song.ramp(ch, 7, 72 * BAR, 72 * BAR + Q, 116, 100, step=32)


def drums(song, rng):
    kit, cymbals, perc = 10, 14, 9
    song.control(kit, 7, 1, 88)
    song.control(cymbals, 7, 1, 70)
    song.control(perc, 7, 1, 78)

    def hit(ch, t, key, vel, length=S):
        song.note(ch, t, length, key, max(1, min(127, vel + rng.jitter(3))))

    for bar in range(93):
        t = bar * BAR
        full = 16 <= bar < 32 or 40 <= bar < 72
        half = 32 <= bar < 40
        light = 80 <= bar < 88
        fill = full and bar % 8 == 7
        section_start = bar in (16, 32, 40, 56, 80, 90)
        if section_start:
            hit(cymbals, t, CRASH, 100, length=2 * BAR - 16)
        # Kick and snare.
        if full:
            kicks = [0, 2 * Q] + ([2 * Q + E + E // 2] if bar % 2 else [3 * Q + E])
            for k in kicks:
                hit(kit, t + k, KICK, 118 if k % Q == 0 else 100)
            if fill:
                hit(kit, t + Q, SNARE, 108)
                for i in range(8):
                    hit(kit, t + 2 * Q + i * S, SNARE, 66 + 6 * i)
            else:
                hit(kit, t + Q, SNARE, 110)
                hit(kit, t + 3 * Q, SNARE, 112)
                if bar % 4 == 2:
                    hit(kit, t + 3 * Q + E + S, SNARE, 56)
        elif half:
            hit(kit, t, KICK, 116)
            if bar % 2:
                hit(kit, t + 2 * Q + E, KICK, 96)
            hit(kit, t + 2 * Q, SNARE, 104)
        elif light:
            hit(kit, t, KICK, 108)
            hit(kit, t + 2 * Q, KICK, 100)
            if bar >= 84:
                hit(kit, t + 3 * Q, SNARE, 86)
        elif 12 <= bar < 16:
            hit(kit, t, KICK, 96 + 4 * (bar - 12))
            if bar == 15:
                for i in range(4):
                    hit(kit, t + 3 * Q + i * S, SNARE, 64 + 10 * i)
        # Hats.
        if full or light or 12 <= bar < 16:
            for i in range(8):
                if section_start and i == 0:
                    continue
                off = i % 2 == 1
                if i == 7 and not fill:
                    hit(cymbals, t + i * E, HAT_OPEN, 84, length=E - 8)
                else:
                    hit(cymbals, t + i * E, HAT_CLOSED, (86 if off else 70) + (8 if full else 0))
        elif half:
            for i in range(4):
                hit(cymbals, t + i * Q + E, HAT_CLOSED, 72)
        # Claps in the return, shaker through the second theme.
        if 56 <= bar < 72:
            hit(perc, t + Q + 3, CLAP, 96)
            hit(perc, t + 3 * Q + 3, CLAP, 100)
        if 40 <= bar < 56:
            for i in range(16):
                hit(perc, t + i * S, SHAKER, 78 if i % 4 == 2 else (60 if i % 2 == 0 else 48),
                    length=S - 8)
        if 32 <= bar < 40 and bar % 2 == 1:
            hit(perc, t + 3 * Q + E, CLAP, 70)
    # Fade the cymbals a little at the end.
    song.ramp(cymbals, 7, 86 * BAR, 88 * BAR, 70, 52, step=32)


def compose():
    song = Song()
    rng = Lcg(0x0B7AC)
    pad_part(song, rng)
    tide_part(song, rng)
    bass_part(song, rng)
    chord_stabs(song, rng)
    arp_part(song, rng)
    glass_part(song, rng)
    lead_part(song, rng)
    drums(song, rng)
    return song


# ---------------------------------------------------------------------------
# Note scheduling: at most two note events per tick per channel.

LANE_CAPACITY = 2


def schedule_notes(ch, notes):
    """Turns (start, end, pitch, vel) notes into (tick, order, pitch, vel) events.

    A note that starts while the same pitch still sounds ends the older note first.
    Note-ons that find their tick full move later; note-offs move earlier (never
    before their own note-on, never after the next note-on of the same pitch).
    """
    notes = sorted(notes, key=lambda n: (n[0], n[2]))
    # Cut overlapping notes of one pitch.
    last = {}
    cut = []
    for i, (s, e, p, v) in enumerate(notes):
        if p in last:
            j = last[p]
            ps, pe, pp, pv = cut[j]
            if pe > s:
                cut[j] = (ps, s, pp, pv)
        last[p] = len(cut)
        cut.append((s, e, p, v))
    used = {}
    ons = []
    for idx, (s, e, p, v) in enumerate(cut):
        t = s
        while used.get(t, 0) >= LANE_CAPACITY:
            t += 1
        used[t] = used.get(t, 0) + 1
        ons.append(t)
    # Next on-tick of the same pitch, for each note.
    next_on = [None] * len(cut)
    seen = {}
    for idx in range(len(cut) - 1, -1, -1):
        p = cut[idx][2]
        next_on[idx] = seen.get(p)
        seen[p] = ons[idx]
    offs = []
    for idx, (s, e, p, v) in enumerate(cut):
        lo = ons[idx] + 1
        hi = next_on[idx] if next_on[idx] is not None else SONG_END
        want = max(lo, min(e, hi))
        t = None
        for cand in range(want, lo - 1, -1):
            if used.get(cand, 0) < LANE_CAPACITY:
                t = cand
                break
        if t is None:
            for cand in range(want + 1, hi + 1):
                if used.get(cand, 0) < LANE_CAPACITY:
                    t = cand
                    break
        if t is None:
            raise SystemExit("channel %d: no room for the note-off of %r" % (ch, cut[idx]))
        used[t] = used.get(t, 0) + 1
        offs.append(t)
    events = []
    for idx, (s, e, p, v) in enumerate(cut):
        events.append((offs[idx], 0, p, 0))  # offs sort before ons on one tick
        events.append((ons[idx], 1, p, v))
    events.sort()
    return events


def check_events(ch, events):
    per_tick = {}
    sounding = set()
    for t, order, p, v in events:
        per_tick[t] = per_tick.get(t, 0) + 1
        if v == 0:
            assert p in sounding, (ch, t, p)
            sounding.discard(p)
        else:
            assert p not in sounding, (ch, t, p)
            sounding.add(p)
        assert 0 <= t <= SONG_END
    assert not sounding, (ch, sounding)
    assert max(per_tick.values()) <= LANE_CAPACITY


# ---------------------------------------------------------------------------
# Standard MIDI File output.

def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def track_chunk(events):
    """events: (tick, sort_key, bytes) -> an MTrk chunk ending at SONG_END."""
    events = sorted(events, key=lambda e: (e[0], e[1]))
    body = bytearray()
    now = 0
    for tick, _, data in events:
        assert tick >= now
        body += vlq(tick - now) + data
        now = tick
    assert now <= SONG_END
    body += vlq(SONG_END - now) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + bytes(body)


def midi_bytes(song):
    tracks = []
    conductor = [
        (0, 0, b"\xff\x58\x04" + bytes([4, 2, 24, 8])),
        (0, 1, b"\xff\x51\x03" + TEMPO.to_bytes(3, "big")),
    ]
    tracks.append(track_chunk(conductor))
    for ch in sorted(PROGRAMS):
        c = ch - 1
        prog = PROGRAMS[ch]
        ev = [
            (0, (0, 0), bytes([0xC0 | c, prog])),
            (1, (0, 0), bytes([0xC0 | c, prog])),
            (1, (1, 6), bytes([0xB0 | c, 6, 12])),
            (1, (3, 0), bytes([0xE0 | c, 0, 64])),
        ]
        ccs = dict(song.cc[ch])
        assert 7 in ccs and 1 in ccs[7], ch
        for number, points in ccs.items():
            assert 1 <= number <= 7 and number != 6
            prev = None
            for tick in sorted(points):
                value = points[tick]
                assert tick >= 1
                if value == prev:
                    continue
                ev.append((tick, (1, number), bytes([0xB0 | c, number, value])))
                prev = value
        notes = schedule_notes(ch, song.notes[ch])
        check_events(ch, notes)
        for tick, order, p, v in notes:
            ev.append((tick, (4, order), bytes([0x90 | c, p, v])))
        tracks.append(track_chunk(ev))
    spares = [(0, 0, bytes([0xC0 | (ch - 1), prog])) for ch, prog in sorted(SPARE_PROGRAMS.items())]
    tracks.append(track_chunk(spares))
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), PPQ)
    return header + b"".join(tracks)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("-o", "--output", default=os.path.join(here, "brackwater.mid"))
    args = ap.parse_args()
    data = midi_bytes(compose())
    with open(args.output, "wb") as f:
        f.write(data)
    print("wrote %s (%d bytes)" % (args.output, len(data)))


if __name__ == "__main__":
    main()
