#!/usr/bin/python3
"""Writes patches.txt: a patch for each of the 128 General MIDI programs, by family, and a
drum kit whose sound follows the note number through key modulation.

usage: songs/general/make_patches.py > songs/general/patches.txt

Each family has a base design (the family's first program); the other programs of the
family start from it with `like` and change a few values. Every patch has the same
controls, which the controllers line brings in from a MIDI file: velocity on the amplitude,
volume (7) on the channel level, less as expression (11, stored upside down on 2) falls,
modulation (1) on the vibrato depth, pan (10, on 3) on the pan, chorus (93, on 4) on the
delay send, and reverb (91, on 6) on the reverb send, in proportion to the patch's own send
at the usual 40. At the values a MIDI channel starts with every patch sounds as it does
without them. The kit takes program 118 (Synth Drum) and channel 10 is mapped onto it.
"""

DRUMS = 118
out = []


def emit(line=""):
    out.append(line)


# MIDI controllers onto the song's: 4 rather than 5 for chorus, since on channel 16 the
# file's own 4 (which lyric) and 5 (the voice's size) reach the singing voice instead.
CONTROLLERS = "1:1 7:7 10:3=64 11:~2 91:6=40 93:4"

# Controls shared by every melodic patch.
COMMON = {
    "pan": 0,  # the pan controller's value, 64 (centre) at the start
    "transpose": "+12",  # note 69 sounds at 440 Hz
    "env1.amplify": 48,
    "fx.level": 0,
    "lfo1.rate": 77,  # about 5.5 Hz
    "lfo1.amplify": 0,
    "fx.reverbSend": 20,
    "resetMode": "Phase",
}
COMMON_MODS = [
    ("velocity", "env1.amplify", "+40"),
    ("cc7", "fx.level", "+63"),
    ("cc2", "fx.level", "-64"),  # 127 - expression: full expression takes nothing off
    ("cc1", "lfo1.amplify", "+32"),
    ("lfo1", "transpose", "+1"),
    ("cc3", "pan", "+64"),  # +64: the whole value
    ("cc4", "fx.delaySend", "+32"),
]

# The reverb controller's share of each patch's reverb send, in eighths: a patch sending S
# takes up to 8 eighths (S // 5, at most 8) from controller 6 and keeps S - 5 x eighths as its
# own, so that at 40 (40 x 1/8 = 5 a step) the send is S exactly; a `like` patch inherits the
# share and entries of its model, and adds one entry when its send needs another share.
REVERB_SHARE = {}


def reverb_share(name, like, p):
    """Splits p's reverb send into its own part and the controller's share; the mod entry the
    patch adds for it, if any."""
    have = REVERB_SHARE[like] if like else 0
    extra = []
    if "fx.reverbSend" in p:
        send = p["fx.reverbSend"]
        want = min(8, send // 5)
        if want != have:
            extra.append(("cc6", "fx.reverbSend", "%+d" % (8 * (want - have))))
        p["fx.reverbSend"] = send - 5 * want
        have = want
    REVERB_SHARE[name] = have
    return extra

CHORUS = {"fx.delay.mix": 96, "fx.delay.feedback": 64, "fx.delay.timeLeft": 2,
          "fx.delay.timeRight": 3, "fx.delay.lfoRate": 56, "fx.delay.lfoDepth": 10,
          "fx.delay.lfoPhase": 0}


def patch(program, name, like=None, params=None, mods=(), voices=None):
    emit()
    emit("patch %d %s" % (program, name))
    if like:
        emit("  like %s" % like)
    p = {} if like else dict(COMMON)
    p.update(params or {})
    mods = list(mods) + reverb_share(name, like, p)
    for k, v in p.items():
        emit("  %-20s %s" % (k, v))
    if voices:
        emit("  voices %d" % voices)
    for src, dst, amt in (() if like else COMMON_MODS):
        emit("  mod %-8s %-20s %s" % (src, dst, amt))
    for src, dst, amt in mods:
        emit("  mod %-8s %-20s %s" % (src, dst, amt))


def env(a, d, s, t, r):
    return {"env1.attack": a, "env1.decay": d, "env1.sustainLevel": s,
            "env1.sustainTime": t, "env1.release": r}


def env2(a, d, s, r):
    return {"env2.attack": a, "env2.decay": d, "env2.sustainLevel": s, "env2.release": r,
            "env2.amplify": 127}


def osc(n, wave, level, color=None, transpose=None, detune=None, ring=None):
    p = {"osc%d.waveform" % n: wave, "osc%d.level" % n: level}
    if color is not None:
        p["osc%d.color" % n] = color
    if transpose is not None:
        p["osc%d.transpose" % n] = transpose
    if detune is not None:
        p["osc%d.detune" % n] = detune
    if ring is not None:
        p["osc%d.ring" % n] = ring
    return p


def flt(n, kind, cutoff, res=0):
    return {"filter%d.type" % n: kind, "filter%d.cutoff" % n: cutoff, "filter%d.resonance" % n: res}


def merge(*dicts):
    r = {}
    for d in dicts:
        r.update(d)
    return r


# ---- General MIDI families -------------------------------------------------------------

def pianos():
    patch(0, "Acoustic Grand Piano", params=merge(
        osc(1, "TriSaw", 70, color=20), osc(2, "TriSaw", 36, color=64, transpose="+12", detune="+3"),
        flt(1, "LowPass", 80, 10), env(0, 86, 70, 62, 66), env2(0, 80, 0, 60),
        {"fx.reverbSend": 28}), voices=12,
        mods=[("env2", "filter1.cutoff", "+20"), ("velocity", "filter1.cutoff", "+16"),
              ("key", "filter1.cutoff", "+24")])
    patch(1, "Bright Acoustic Piano", "Acoustic Grand Piano", {"filter1.cutoff": 94, "osc1.color": 8})
    patch(2, "Electric Grand Piano", "Acoustic Grand Piano",
          merge(osc(1, "Pulse", 52, color=40), {"filter1.cutoff": 88}))
    patch(3, "Honky-tonk Piano", "Acoustic Grand Piano",
          {"osc2.transpose": "+0", "osc2.detune": "+12", "osc2.level": 60, "osc2.color": 20})
    patch(4, "Electric Piano 1", params=merge(
        osc(1, "Sine", 20), osc(2, "FmSine", 100), env(0, 90, 50, 61, 70), env2(0, 72, 0, 60),
        {"fx.reverbSend": 24}), voices=10,
        mods=[("env2", "osc1.level", "+40"), ("velocity", "osc1.level", "+16")])
    patch(5, "Electric Piano 2", "Electric Piano 1",
          merge({"osc1.transpose": "+12", "osc1.level": 14}, CHORUS))
    patch(6, "Harpsichord", params=merge(
        osc(1, "Pulse", 64, color=24), osc(2, "Pulse", 36, color=40, transpose="+12"),
        flt(1, "HighPass", 40), env(0, 82, 0, 64, 56)), voices=10)
    patch(7, "Clavinet", params=merge(
        osc(1, "Pulse", 70, color=16), flt(1, "LowPass", 84, 60), env(0, 78, 30, 58, 40),
        env2(0, 60, 0, 40)), mods=[("env2", "filter1.cutoff", "+24")])


def chromatic():
    patch(8, "Celesta", params=merge(
        osc(1, "Sine", 12, transpose="+24"), osc(2, "FmSine", 90, transpose="+12"),
        env(0, 92, 0, 64, 80), {"fx.reverbSend": 40}), voices=10)
    patch(9, "Glockenspiel", "Celesta", {"osc2.transpose": "+24", "osc1.transpose": "+31",
                                         "env1.decay": 96})
    patch(10, "Music Box", "Celesta", {"osc1.transpose": "+19", "env1.decay": 90})
    patch(11, "Vibraphone", params=merge(
        osc(1, "Sine", 96), osc(2, "Sine", 16, transpose="+24"), env(0, 102, 0, 64, 84),
        {"lfo2.rate": 72, "lfo2.amplify": 40, "fx.reverbSend": 40}),
        mods=[("lfo2", "osc1.level", "+16")])
    patch(12, "Marimba", params=merge(
        osc(1, "Sine", 100), osc(2, "Sine", 26, transpose="+24"), env(0, 74, 0, 64, 60)))
    patch(13, "Xylophone", "Marimba", {"osc2.transpose": "+31",
                                       "env1.decay": 66})
    patch(14, "Tubular Bells", params=merge(
        osc(1, "Sine", 30, transpose="+10"), osc(2, "FmSine", 90), env(0, 108, 0, 64, 96),
        {"fx.reverbSend": 48}))
    patch(15, "Dulcimer", params=merge(
        osc(1, "TriSaw", 70, color=10), osc(2, "TriSaw", 50, color=10, detune="+6"),
        flt(1, "LowPass", 100), env(0, 90, 0, 64, 70)))


def organs():
    patch(16, "Drawbar Organ", params=merge(
        osc(1, "Sine", 64), osc(2, "Sine", 44, transpose="+12"), osc(3, "Sine", 28, transpose="+19"),
        env(16, 0, 120, 64, 50), {"env1.amplify": 90}, CHORUS,
        {"fx.delay.lfoRate": 88, "fx.delay.lfoDepth": 6}),
        mods=[("velocity", "env1.amplify", "+8")], voices=10)
    patch(17, "Percussive Organ", "Drawbar Organ", merge(env2(0, 70, 0, 40), {"osc3.level": 0}),
          mods=[("env2", "osc3.level", "+40")])
    patch(18, "Rock Organ", "Drawbar Organ", {"fx.shaper.mode": "Overdrive", "fx.shaper.drive": 48,
                                              "fx.shaper.value1": 100})
    patch(19, "Church Organ", params=merge(
        osc(1, "Pulse", 44, color=64), osc(2, "Sine", 56, transpose="-12"),
        osc(3, "TriSaw", 36, color=64, transpose="+12"), flt(1, "LowPass", 100),
        env(40, 0, 120, 64, 80), {"env1.amplify": 90, "fx.reverbSend": 64}),
        mods=[("velocity", "env1.amplify", "+8")], voices=10)
    patch(20, "Reed Organ", params=merge(
        osc(1, "Pulse", 70, color=40), flt(1, "LowPass", 80, 20), env(30, 0, 120, 64, 56),
        {"env1.amplify": 80}), mods=[("velocity", "env1.amplify", "+16")])
    patch(21, "Accordion", params=merge(
        osc(1, "Pulse", 56, color=30), osc(2, "Pulse", 56, color=30, detune="+12"),
        flt(1, "LowPass", 92), env(24, 0, 120, 64, 50), {"env1.amplify": 80}),
        mods=[("velocity", "env1.amplify", "+16")])
    patch(22, "Harmonica", params=merge(
        osc(1, "Pulse", 70, color=20), flt(1, "BandPass", 90, 30), env(30, 0, 116, 64, 48),
        {"lfo1.amplify": 10}))
    patch(23, "Tango Accordion", "Accordion", {"osc2.detune": "+20"})


def guitars():
    patch(24, "Acoustic Guitar (nylon)", params=merge(
        osc(1, "TriSaw", 80, color=30), osc(2, "Sine", 20, transpose="+12"),
        flt(1, "LowPass", 72), env(0, 88, 0, 64, 60), env2(0, 60, 0, 50)), voices=10,
        mods=[("env2", "filter1.cutoff", "+30"), ("key", "filter1.cutoff", "+24"),
              ("velocity", "filter1.cutoff", "+12")])
    patch(25, "Acoustic Guitar (steel)", "Acoustic Guitar (nylon)",
          {"filter1.cutoff": 84, "osc1.color": 10})
    patch(26, "Electric Guitar (jazz)", "Acoustic Guitar (nylon)",
          {"filter1.cutoff": 64, "env1.decay": 84, "env1.sustainLevel": 40, "env1.sustainTime": 60})
    patch(27, "Electric Guitar (clean)", "Acoustic Guitar (steel)",
          merge(osc(2, "Pulse", 20, color=40), {"env1.sustainLevel": 40, "env1.sustainTime": 61},
                CHORUS))
    patch(28, "Electric Guitar (muted)", "Acoustic Guitar (nylon)",
          {"env1.decay": 58, "env1.release": 40, "filter1.cutoff": 66})
    patch(29, "Overdriven Guitar", params=merge(
        osc(1, "TriSaw", 70, color=0), osc(2, "TriSaw", 50, color=0, detune="+8"),
        flt(1, "LowPass", 100), env(0, 100, 80, 60, 56),
        {"fx.shaper.mode": "Overdrive", "fx.shaper.drive": 80, "fx.shaper.value1": 80}))
    patch(30, "Distortion Guitar", "Overdriven Guitar",
          {"fx.shaper.drive": 100, "filter1.cutoff": 92, "filter1.resonance": 20})
    patch(31, "Guitar Harmonics", params=merge(
        osc(1, "Sine", 90, transpose="+12"), osc(2, "Sine", 20, transpose="+24"),
        env(0, 96, 0, 64, 80)))


def basses():
    patch(32, "Acoustic Bass", params=merge(
        osc(1, "Sine", 100), osc(2, "TriSaw", 30, color=64, transpose="+12"),
        flt(1, "LowPass", 70), env(0, 84, 30, 58, 50), {"fx.reverbSend": 8}), voices=6)
    patch(33, "Electric Bass (finger)", params=merge(
        osc(1, "TriSaw", 90, color=32), flt(1, "LowPass", 62), env(0, 80, 60, 60, 50),
        env2(0, 64, 0, 50), {"fx.reverbSend": 8}), voices=6,
        mods=[("env2", "filter1.cutoff", "+24")])
    patch(34, "Electric Bass (pick)", "Electric Bass (finger)", {"filter1.cutoff": 74},
          mods=[("env2", "filter1.cutoff", "+12")])
    patch(35, "Fretless Bass", params=merge(
        osc(1, "TriSaw", 100, color=64), flt(1, "LowPass", 72, 20), env(16, 64, 100, 62, 56),
        {"fx.reverbSend": 8}), voices=6)
    patch(36, "Slap Bass 1", params=merge(
        osc(1, "TriSaw", 80, color=10), osc(2, "Pulse", 30, color=20, transpose="+12"),
        flt(1, "LowPass", 80, 40), env(0, 76, 40, 60, 50), env2(0, 50, 0, 40)), voices=6,
        mods=[("env2", "filter1.cutoff", "+40")])
    patch(37, "Slap Bass 2", "Slap Bass 1", {"filter1.cutoff": 90})
    patch(38, "Synth Bass 1", params=merge(
        osc(1, "TriSaw", 80, color=0), osc(2, "Pulse", 50, color=64, transpose="-12"),
        flt(1, "LowPass4", 60, 70), env(0, 90, 80, 64, 44), env2(0, 66, 0, 40)), voices=6,
        mods=[("env2", "filter1.cutoff", "+40")])
    patch(39, "Synth Bass 2", "Synth Bass 1",
          merge(flt(1, "LowPass", 70, 40), osc(2, "Pulse", 50, color=32, transpose="+0", detune="+8")))


def strings():
    patch(40, "Violin", params=merge(
        osc(1, "TriSaw", 70, color=0), osc(2, "TriSaw", 40, color=0, detune="+8"),
        flt(1, "LowPass", 92, 10), env(50, 64, 110, 64, 70),
        {"lfo1.amplify": 14, "lfo1.rate": 76, "fx.reverbSend": 40}))
    patch(41, "Viola", "Violin", {"filter1.cutoff": 86})
    patch(42, "Cello", "Violin", {"filter1.cutoff": 80})
    patch(43, "Contrabass", "Violin", {"filter1.cutoff": 72, "env1.attack": 56})
    patch(44, "Tremolo Strings", "Violin", {"lfo2.waveform": "Triangle", "lfo2.rate": 96,
                                            "lfo2.amplify": 64},
          mods=[("lfo2", "env1.amplify", "+20")])
    patch(45, "Pizzicato Strings", params=merge(
        osc(1, "TriSaw", 80, color=20), flt(1, "LowPass", 80), env(0, 70, 0, 64, 56),
        {"fx.reverbSend": 40}))
    patch(46, "Orchestral Harp", params=merge(
        osc(1, "TriSaw", 80, color=64), osc(2, "Sine", 30, transpose="+12"),
        flt(1, "LowPass", 96), env(0, 96, 0, 64, 84), {"fx.reverbSend": 48}), voices=12)
    patch(47, "Timpani", params=merge(
        osc(1, "Sine", 100), osc(2, "Noise", 20, color=40, transpose="+16"),
        flt(1, "LowPass", 60), env(0, 96, 0, 64, 90), env2(0, 50, 0, 40), {"fx.reverbSend": 40}),
        mods=[("env2", "osc1.transpose", "+2")])


def ensembles():
    patch(48, "String Ensemble 1", params=merge(
        osc(1, "TriSaw", 50, color=0), osc(2, "TriSaw", 50, color=0, detune="+10"),
        osc(3, "TriSaw", 36, color=0, detune="-10"), flt(1, "LowPass", 88),
        env(56, 64, 110, 64, 80), CHORUS, {"fx.reverbSend": 50}), voices=10)
    patch(49, "String Ensemble 2", "String Ensemble 1", {"env1.attack": 76, "env1.release": 90})
    patch(50, "Synth Strings 1", "String Ensemble 1", merge(flt(1, "LowPass4", 100, 0),
                                                          {"env1.attack": 60}))
    patch(51, "Synth Strings 2", "Synth Strings 1", {"filter1.cutoff": 92, "osc2.detune": "+16",
                                                     "osc3.detune": "-16"})
    patch(52, "Choir Aahs", params=merge(
        osc(1, "TriSaw", 60, color=64), osc(2, "Pulse", 40, color=50, detune="+6"),
        flt(1, "BandPass", 80, 70), flt(2, "BandPass", 96, 70), {"filter.routing": "Parallel"},
        env(60, 64, 110, 64, 80), {"lfo1.amplify": 8, "fx.reverbSend": 60}), voices=10)
    patch(53, "Voice Oohs", "Choir Aahs", {"filter1.cutoff": 70, "filter2.cutoff": 84})
    patch(54, "Synth Voice", "Choir Aahs", merge(osc(1, "Pulse", 60, color=40), {"env1.attack": 40}))
    patch(55, "Orchestra Hit", params=merge(
        osc(1, "TriSaw", 70, color=0), osc(2, "TriSaw", 50, color=0, transpose="+12"),
        osc(3, "Noise", 20, color=20, transpose="+40"), flt(1, "LowPass", 100),
        env(0, 76, 0, 64, 70), {"fx.reverbSend": 60}))


def brass():
    patch(56, "Trumpet", params=merge(
        osc(1, "TriSaw", 80, color=0), flt(1, "LowPass", 70, 10), env(20, 64, 110, 64, 50),
        merge(env2(24, 80, 60, 50)), {"lfo1.amplify": 8}),
        mods=[("env2", "filter1.cutoff", "+32"), ("velocity", "filter1.cutoff", "+24")])
    patch(57, "Trombone", "Trumpet", {"filter1.cutoff": 62})
    patch(58, "Tuba", "Trumpet", merge({"filter1.cutoff": 54}, osc(2, "Sine", 40)))
    patch(59, "Muted Trumpet", "Trumpet", merge(flt(2, "BandPass", 96, 60), {"filter.routing": "Serial"}))
    patch(60, "French Horn", "Trumpet", {"filter1.cutoff": 56, "env1.attack": 36, "osc1.color": 40})
    patch(61, "Brass Section", "Trumpet", osc(2, "TriSaw", 60, color=0, detune="+8"))
    patch(62, "Synth Brass 1", "Brass Section", {"filter1.type": "LowPass4", "filter1.resonance": 40})
    patch(63, "Synth Brass 2", "Synth Brass 1", {"filter1.cutoff": 76, "env1.attack": 30})


def reeds():
    patch(64, "Soprano Sax", params=merge(
        osc(1, "Pulse", 70, color=40), osc(2, "TriSaw", 30, color=0), flt(1, "LowPass", 86, 20),
        env(24, 64, 110, 64, 44), {"lfo1.amplify": 10}),
        mods=[("velocity", "filter1.cutoff", "+16")])
    patch(65, "Alto Sax", "Soprano Sax", {"filter1.cutoff": 82})
    patch(66, "Tenor Sax", "Soprano Sax", {"filter1.cutoff": 78})
    patch(67, "Baritone Sax", "Soprano Sax", {"filter1.cutoff": 70})
    patch(68, "Oboe", params=merge(
        osc(1, "Pulse", 70, color=20), flt(1, "BandPass", 92, 50), env(24, 64, 110, 64, 44),
        {"lfo1.amplify": 8}))
    patch(69, "English Horn", "Oboe", {"filter1.cutoff": 84})
    patch(70, "Bassoon", "Oboe", {"filter1.cutoff": 74, "osc1.color": 30})
    patch(71, "Clarinet", params=merge(
        osc(1, "Pulse", 80, color=64), flt(1, "LowPass", 84), env(20, 64, 110, 64, 44)))


def pipes():
    patch(72, "Piccolo", params=merge(
        osc(1, "Sine", 90), osc(2, "Noise", 8, color=20, transpose="+30"),
        env(30, 64, 110, 64, 40), {"lfo1.amplify": 10, "fx.reverbSend": 36}))
    patch(73, "Flute", "Piccolo", {"osc2.level": 6})
    patch(74, "Recorder", "Flute", osc(1, "TriSaw", 90, color=64))
    patch(75, "Pan Flute", "Flute", {"osc2.level": 16, "env1.attack": 36})
    patch(76, "Blown Bottle", "Flute", merge({"osc2.level": 24}, flt(1, "LowPass", 100, 20)))
    patch(77, "Shakuhachi", "Pan Flute", {"osc2.level": 30})
    patch(78, "Whistle", "Piccolo", {"osc2.level": 4})
    patch(79, "Ocarina", "Flute", {"osc2.level": 4})


def leads():
    patch(80, "Lead 1 (square)", params=merge(
        osc(1, "Pulse", 64, color=64), osc(2, "Pulse", 40, color=64, detune="+6"),
        flt(1, "LowPass", 100), env(0, 0, 110, 64, 40)))
    patch(81, "Lead 2 (sawtooth)", params=merge(
        osc(1, "TriSaw", 64, color=0), osc(2, "TriSaw", 48, color=0, detune="+8"),
        flt(1, "LowPass4", 96, 20), env(0, 0, 110, 64, 40)))
    patch(82, "Lead 3 (calliope)", params=merge(
        osc(1, "TriSaw", 80, color=64), osc(2, "Noise", 10, transpose="+30"),
        flt(1, "LowPass", 96), env(20, 0, 110, 64, 44)))
    patch(83, "Lead 4 (chiff)", params=merge(
        osc(1, "Pulse", 70, color=50), osc(2, "Noise", 0, transpose="+40"),
        env(0, 0, 110, 64, 40), env2(0, 50, 0, 40)), mods=[("env2", "osc2.level", "+40")])
    patch(84, "Lead 5 (charang)", "Lead 2 (sawtooth)",
          {"fx.shaper.mode": "Overdrive", "fx.shaper.drive": 72, "fx.shaper.value1": 80})
    patch(85, "Lead 6 (voice)", "Choir Aahs", {"env1.attack": 20})
    patch(86, "Lead 7 (fifths)", params=merge(
        osc(1, "TriSaw", 60, color=0), osc(2, "TriSaw", 50, color=0, transpose="+7"),
        flt(1, "LowPass", 96), env(0, 0, 110, 64, 40)))
    patch(87, "Lead 8 (bass + lead)", params=merge(
        osc(1, "TriSaw", 60, color=0), osc(2, "Pulse", 60, color=64, transpose="-12"),
        flt(1, "LowPass", 90), env(0, 0, 110, 64, 40)))


def pads():
    patch(88, "Pad 1 (new age)", params=merge(
        osc(1, "TriSaw", 60, color=64), osc(2, "Sine", 0, transpose="+12"),
        env(40, 64, 110, 64, 96), env2(0, 90, 20, 80), {"fx.reverbSend": 64}),
        mods=[("env2", "osc2.level", "+40")])
    patch(89, "Pad 2 (warm)", params=merge(
        osc(1, "TriSaw", 50, color=0), osc(2, "TriSaw", 50, color=0, detune="+12"),
        flt(1, "LowPass", 72), env(70, 64, 110, 64, 96), CHORUS, {"fx.reverbSend": 64}))
    patch(90, "Pad 3 (polysynth)", params=merge(
        osc(1, "Pulse", 60, color=40), osc(2, "TriSaw", 50, color=0, detune="+8"),
        flt(1, "LowPass4", 80, 30), env(20, 80, 90, 64, 80), env2(0, 80, 30, 60),
        {"fx.reverbSend": 48}), mods=[("env2", "filter1.cutoff", "+24")])
    patch(91, "Pad 4 (choir)", "Choir Aahs", {"env1.attack": 76, "env1.release": 96})
    patch(92, "Pad 5 (bowed)", "Pad 2 (warm)", merge(flt(1, "BandPass", 84, 40), {"env1.attack": 76}))
    patch(93, "Pad 6 (metallic)", params=merge(
        osc(1, "TriSaw", 70, color=0), osc(2, "Pulse", 100, color=64, transpose="+7", ring="On"),
        flt(1, "LowPass", 96), env(50, 64, 110, 64, 96), {"fx.reverbSend": 64}))
    patch(94, "Pad 7 (halo)", "Pad 4 (choir)", osc(3, "Sine", 30, transpose="+12"))
    patch(95, "Pad 8 (sweep)", "Pad 2 (warm)", {"lfo2.rate": 40, "lfo2.amplify": 60},
          mods=[("lfo2", "filter1.cutoff", "+32")])


def effects():
    patch(96, "FX 1 (rain)", "Celesta", merge(osc(3, "Noise", 10, color=10, transpose="+50"),
                                           {"fx.reverbSend": 80}))
    patch(97, "FX 2 (soundtrack)", "Pad 2 (warm)", {"fx.delaySend": 40})
    patch(98, "FX 3 (crystal)", "Celesta", {"fx.reverbSend": 80, "fx.delaySend": 40})
    patch(99, "FX 4 (atmosphere)", "Pad 2 (warm)", osc(3, "FmSine", 40, transpose="+12"))
    patch(100, "FX 5 (brightness)", "Pad 3 (polysynth)", {"filter1.cutoff": 104, "fx.reverbSend": 80})
    patch(101, "FX 6 (goblins)", "Pad 2 (warm)", {"lfo2.rate": 40, "lfo2.amplify": 40},
          mods=[("lfo2", "transpose", "+2")])
    patch(102, "FX 7 (echoes)", "Lead 2 (sawtooth)", {
        "fx.delay.mix": 90, "fx.delay.feedback": 100, "fx.delay.timeLeft": 100,
        "fx.delay.timeRight": 120, "env1.release": 80})
    patch(103, "FX 8 (sci-fi)", "Lead 7 (fifths)", {"lfo2.rate": 60, "lfo2.amplify": 80},
          mods=[("lfo2", "filter1.cutoff", "+24")])


def ethnic():
    patch(104, "Sitar", "Acoustic Guitar (steel)",
          merge(flt(1, "LowPass", 92, 60), osc(2, "TriSaw", 30, color=0, transpose="+12")))
    patch(105, "Banjo", "Acoustic Guitar (steel)", merge(osc(1, "Pulse", 70, color=30),
                                                      {"env1.decay": 72}))
    patch(106, "Shamisen", "Banjo", {"env1.decay": 66})
    patch(107, "Koto", "Acoustic Guitar (nylon)", {"env1.decay": 84, "filter1.cutoff": 90})
    patch(108, "Kalimba", "Marimba", {"osc2.transpose": "+28", "env1.decay": 70})
    patch(109, "Bag pipe", "Reed Organ", merge(osc(1, "Pulse", 70, color=20), flt(1, "BandPass", 96, 30),
                                              {"env1.attack": 20}))
    patch(110, "Fiddle", "Violin", {"env1.attack": 36})
    patch(111, "Shanai", "Oboe", {"filter1.cutoff": 98})


def percussive():
    patch(112, "Tinkle Bell", "Glockenspiel")
    patch(113, "Agogo", "Tubular Bells", {"env1.decay": 80, "transpose": "+24"})
    patch(114, "Steel Drums", params=merge(
        osc(1, "Sine", 20, transpose="+19"), osc(2, "FmSine", 90), env(0, 86, 0, 64, 70),
        {"fx.reverbSend": 40}))
    patch(115, "Woodblock", params=merge(
        osc(1, "Sine", 100), osc(2, "Noise", 10, transpose="+40"),
        env(0, 50, 0, 64, 50), {"transpose": "+24"}))
    patch(116, "Taiko Drum", "Timpani", {"osc2.level": 40, "env1.decay": 84})
    patch(117, "Melodic Tom", params=merge(
        osc(1, "Sine", 100), osc(2, "Noise", 20, color=20, transpose="+20"),
        env(0, 78, 0, 64, 78), env2(0, 50, 0, 40)), mods=[("env2", "osc1.transpose", "+4")])
    # 118 Synth Drum is the drum kit (below).
    patch(119, "Reverse Cymbal", params=merge(
        osc(1, "Noise", 90, color=0, transpose="+60"), flt(1, "HighPass", 80),
        env(96, 40, 0, 64, 40), {"fx.reverbSend": 40}))


def sound_effects():
    patch(120, "Guitar Fret Noise", params=merge(
        osc(1, "Noise", 100, color=0), flt(1, "HighPass", 70),
        env(0, 50, 0, 64, 50)))
    patch(121, "Breath Noise", params=merge(
        osc(1, "Noise", 90, color=30, transpose="+30"), flt(1, "LowPass", 90),
        env(40, 64, 110, 64, 60)))
    patch(122, "Seashore", params=merge(
        osc(1, "Noise", 80, color=0, transpose="+40"), flt(1, "LowPass", 80),
        env(80, 64, 110, 64, 100), {"lfo2.rate": 30, "lfo2.amplify": 60, "fx.reverbSend": 60}),
        mods=[("lfo2", "filter1.cutoff", "+40"), ("lfo2", "env1.amplify", "+30")])
    patch(123, "Bird Tweet", params=merge(
        osc(1, "Sine", 90, transpose="+24"), env(0, 70, 0, 64, 60),
        {"lfo2.rate": 100, "lfo2.amplify": 80}), mods=[("lfo2", "transpose", "+8")])
    patch(124, "Telephone Ring", params=merge(
        osc(1, "Pulse", 40, color=64, transpose="+24"), env(0, 0, 110, 64, 40),
        {"lfo2.waveform": "Square", "lfo2.rate": 100, "lfo2.amplify": 80}),
        mods=[("lfo2", "osc1.level", "+40")])
    patch(125, "Helicopter", params=merge(
        osc(1, "Noise", 127, color=0, transpose="+10"), flt(1, "LowPass", 84),
        env(20, 64, 110, 64, 60), {"lfo2.waveform": "Square", "lfo2.rate": 90, "lfo2.amplify": 100}),
        mods=[("lfo2", "env1.amplify", "+40")])
    patch(126, "Applause", params=merge(
        osc(1, "Noise", 60, color=20, transpose="+50"), flt(1, "BandPass", 96, 10),
        env(60, 64, 110, 64, 90), {"lfo2.waveform": "SampleHold", "lfo2.rate": 110,
                                   "lfo2.amplify": 80, "fx.reverbSend": 60}),
        mods=[("lfo2", "env1.amplify", "+30")])
    patch(127, "Gunshot", params=merge(
        osc(1, "Noise", 100, color=0, transpose="+40"), osc(2, "Sine", 60), flt(1, "LowPass", 90),
        env(0, 60, 0, 64, 60), env2(0, 50, 0, 40), {"fx.reverbSend": 60}),
        mods=[("env2", "filter1.cutoff", "+30")])


# ---- Drum kit ---------------------------------------------------------------------------
#
# A parameter moves only by source x amount, clamped to 0-128 after each entry; the key
# source is (note - 48) x 2. Entries of one sign per parameter give a straight slope that
# stops at 0 or 128, so the kit's sound changes steadily from the low notes to the high
# ones. The body's waveform code is a slope too: rounded and masked to 0-7 it turns the
# body from a sine (kick) into noise (snare) and off (AuxIn codes, the aux buses being
# empty, and 8 = Off) for the hats.

KIT_PARAMS = {
    "transpose": 76, "osc1.transpose": 79, "osc1.color": 0, "osc1.waveform": 9,
    "osc1.level": 24, "osc2.waveform": 4, "osc2.color": 0, "osc2.level": 128,
    "osc3.waveform": 3, "osc3.transpose": 67, "osc3.level": 0, "osc2.ring": 0,
    "filter1.type": 1, "filter1.cutoff": 128, "filter2.type": 3, "filter2.cutoff": 128,
    "filter.routing": 1, "env1.attack": 0, "env1.decay": 60, "env1.sustainLevel": 16,
    "env1.sustainTime": 61, "env1.release": 0, "env1.amplify": 40,
    "env2.attack": 0, "env2.decay": 40, "env2.sustainLevel": 0, "env2.release": 40,
    "env2.amplify": 127, "fx.level": 0, "fx.reverbSend": 1, "resetMode": 2, "pan": 0,
    # LFO 2 as a constant of 127: a key-synced one-shot square started in its high half.
    "lfo2.waveform": 2, "lfo2.keySync": 1, "lfo2.oneShot": 1, "lfo2.rate": 0,
    "lfo2.startPhase": 64, "lfo2.polarity": 0, "lfo2.amplify": 127,
}
KIT_MODS = [
    ("velocity", "env1.amplify", 48), ("cc7", "fx.level", 63), ("cc2", "fx.level", -64),
    ("cc3", "pan", 64), ("cc4", "fx.delaySend", 32),
    ("cc6", "fx.reverbSend", 24),       # 1 + 3 eighths of the reverb controller: 16 at 40
    ("key", "osc1.transpose", 48),      # body pitch: 2.5 semitones per note, 36 at 55 Hz
    ("env2", "osc1.transpose", 6),      # and a 12-semitone drop at the strike
    ("key", "osc1.waveform", 15),       # Sine up to 36, Noise 37-38, off for the hats
] + [("key", "osc1.level", -64)] * 4 \
  + [("key", "osc2.level", 63)] * 4 + [("lfo2", "osc2.level", -14)] \
  + [("key", "filter2.cutoff", 63)] * 6 + [("lfo2", "filter2.cutoff", -10)] \
  + [("key", "filter1.cutoff", 48)] * 2 \
  + [("key", "env1.sustainLevel", 63)] * 4


def pair_step(dest, const, up, pairs, left, right):
    """A sharper step for dest: pairs of (key, LFO 2 constant) entries, each pair adding
    +-(key - centre), switch between the notes where key crosses the centre (const x 127/64
    key units). The two levels reached far from the centre are then squeezed to left (low
    notes) and right (high notes) by two constant entries."""
    f = 63 if up else -64
    mods = []
    for _ in range(pairs):
        mods += [("key", dest, f), ("lfo2", dest, -const if up else const)]
    def value(note, entries):
        x = float(KIT_PARAMS[dest])
        for src, d, a in entries:
            x = min(128.0, max(0.0, x + ((note - 48) * 2 if src == "key" else 127.0) * a / 64.0))
        return x
    va, vb = value(35, mods), value(81, mods)
    lo, hi = min(va, vb), max(va, vb)
    t_lo, t_hi = (left, right) if va <= vb else (right, left)
    assert t_hi >= t_lo and t_hi - t_lo <= hi - lo, dest
    cut = hi - (t_hi - t_lo)
    mods.append(("lfo2", dest, -int(round(cut * 64 / 127.0))))
    if t_lo:
        mods.append(("lfo2", dest, int(round(t_lo * 64 / 127.0))))
    return mods


# From note 60 on: hand percussion, a short pitched blip (osc3) without the noise.
KIT_MODS += [("env2", "osc3.transpose", 3)]
KIT_MODS += pair_step("osc3.level", 11, True, 16, 0, 100)
KIT_MODS += pair_step("env1.sustainTime", 12, False, 16, 61, 20)
KIT_MODS += pair_step("filter.routing", 12, False, 12, 100, 0)  # Single: no high-pass
# Release: short from note 60 on, else growing with the note (kicks short, cymbals long).
KIT_MODS += pair_step("env1.release", 12, False, 16, 80, 0) + [("key", "env1.release", 40)] * 2
# The noise rings into the silent body from 60 on, which silences it (ring bit 0 odd).
def ring_value(note, entries):
    x = 0.0
    for src, d, a in entries:
        x = min(128.0, max(0.0, x + ((note - 48) * 2 if src == "key" else 127.0) * a / 64.0))
    return x


def ring_chain():
    for pairs in range(16, 25):
        ring = [("key", "osc2.ring", 63), ("lfo2", "osc2.ring", -11)] * pairs
        for cut in range(64):  # shift the high side onto an odd value, keep the low side at 0
            trial = ring + ([("lfo2", "osc2.ring", -cut)] if cut else [])
            if all(round(ring_value(n, trial)) % 2 == 1 for n in (62, 64, 70, 81)) \
                    and ring_value(59, trial) < 0.5:
                return trial
    raise ValueError("no ring level found")


KIT_MODS += ring_chain()
KIT_NAMES = {"osc1.waveform": ["Off", "TriSaw", "Pulse", "Sine", "Noise", "FmSine", "AuxIn1", "AuxIn2"],
             "osc2.waveform": ["Off", "TriSaw", "Pulse", "Sine", "Noise", "FmSine", "AuxIn1", "AuxIn2"],
             "osc3.waveform": ["Off", "TriSaw", "Pulse", "Sine"],
             "filter1.type": ["Bypass", "LowPass"],
             "filter2.type": ["Bypass", "LowPass", "BandPass", "HighPass"],
             "filter.routing": ["Single", "Serial", "Parallel"],
             "resetMode": ["Continue", "Phase", "Full"], "lfo2.waveform": ["Saw", "Triangle", "Square"],
             "lfo2.keySync": ["Off", "On"], "lfo2.oneShot": ["Off", "On"], "lfo2.polarity": ["Positive"]}


def kit_value(dest, note):
    x = float(KIT_PARAMS[dest])
    for src, d, a in KIT_MODS:
        if d == dest and src in ("key", "lfo2"):
            s = (note - 48) * 2 if src == "key" else 127.0
            x = min(128.0, max(0.0, x + s * a / 64.0))
    return x


def drum_kit():
    emit()
    emit("# Drum kit: channel 10 plays it whatever program it selects (see the drums line).")
    emit("# The body (osc1) follows the note in pitch and waveform, the noise (osc2) and the")
    emit("# high-pass grow with it, the low-pass opens, cymbals sustain; from note 60 on a short")
    emit("# pitched blip (osc3) replaces the noise and the high-pass. Values per note:")
    shown = ["osc1.waveform", "osc1.level", "osc2.ring", "osc2.level", "osc3.level",
             "filter1.cutoff", "filter2.cutoff", "filter.routing", "env1.sustainLevel",
             "env1.sustainTime", "env1.release"]
    label = {"osc1.waveform": "body", "osc1.level": "body lvl", "osc2.ring": "ring",
             "osc2.level": "noise", "osc3.level": "blip", "filter1.cutoff": "lowpass",
             "filter2.cutoff": "highpass", "filter.routing": "routing",
             "env1.sustainLevel": "sustain", "env1.sustainTime": "fade", "env1.release": "release"}
    emit("#   note " + " ".join("%-8s" % label[d] for d in shown))
    for n in (35, 36, 38, 40, 42, 44, 46, 48, 49, 51, 57, 59, 60, 61, 62, 70, 81):
        cells = []
        for d in shown:
            v = kit_value(d, n)
            if d == "osc2.ring":
                cells.append("%-8s" % ("On" if int(round(v)) & 1 else "Off"))
            elif d == "filter.routing":
                r = int(round(v))
                cells.append("%-8s" % ("Single" if r == 0 else "Parallel" if r == 2 else "Serial"))
            elif d == "osc1.waveform":
                cells.append("%-8s" % KIT_NAMES[d][int(round(v)) & 7])
            else:
                cells.append("%-8d" % round(v))
        emit("#   %-4d " % n + " ".join(cells))
    emit("patch %d Drum Kit" % DRUMS)
    for k, v in KIT_PARAMS.items():
        if k in KIT_NAMES and v < len(KIT_NAMES[k]):
            v = KIT_NAMES[k][v]
        emit("  %-20s %s" % (k, v))
    emit("  voices 12")
    for src, d, a in KIT_MODS:
        emit("  mod %-8s %-20s %+d" % (src, d, a))


emit("# General MIDI patch set: one patch per program 0-127, and a drum kit on program %d." % DRUMS)
emit("# Written by make_patches.py; edit that script and run it again rather than this file.")
emit("# Program 118 (Synth Drum) is the kit, and every program change on channel 10 selects it.")
emit()
emit("drums %d" % DRUMS)
emit("controllers %s" % CONTROLLERS)
emit()
emit("settings")
for k, v in [("reverb.decay", 48), ("reverb.brightness", 104), ("reverb.highpass", 32),
             ("reverb.input", 80), ("delay.mix", 80), ("delay.feedback", 80),
             ("delay.timeLeft", 40), ("delay.timeRight", 48), ("tone.lowpass", 127),
             ("comp.detector", "Peak"), ("comp.stereo", "Separate"), ("comp.autoGain", "Off"),
             ("comp.lookahead", 2), ("comp.threshold", 80), ("comp.ratio", 128),
             ("comp.attack", 20), ("comp.release", 80), ("comp.gain", 64)]:
    emit("  %-20s %s" % (k, v))
for family in (pianos, chromatic, organs, guitars, basses, strings, ensembles, brass, reeds,
               pipes, leads, pads, effects, ethnic, percussive, drum_kit, sound_effects):
    family()
print("\n".join(out))
