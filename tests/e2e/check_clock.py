#!/usr/bin/env python3
"""Checks the clock lines of library_clock.exe against the wall clock and `songtool timing`.

Each line "clock WALL POSITION BAR STEP STEPS" holds the milliseconds since the output opened,
playerPosition and playerMusicalPosition. What is heard lags what was rendered by the output's
buffer (16384 frames, 371.5 ms); the position must advance with the wall clock, stay within that
buffer of the frames rendered by then (about the wall time), and fall in the timing table where
songtool's table puts it.

usage: check_clock.py CLOCK.log TIMING.txt
"""
import bisect
import sys

BUFFER_MS = 16384 * 1000 / 44100

log, timing = sys.argv[1:3]
samples = [tuple(float(x) for x in line.split()[1:]) for line in open(log) if line.startswith("clock ")]
table = [tuple(int(x) for x in line.split()) for line in open(timing)]
times = [t[1] for t in table]
ok = True
heard = [s for s in samples if s[1] >= 0]
if len(heard) < 20:
    sys.exit(f"FAIL: only {len(heard)} of {len(samples)} samples heard the song")
if any(b[1] < a[1] for a, b in zip(samples, samples[1:])):
    print("FAIL: the position went back")
    ok = False
(w0, p0), (w1, p1) = heard[0][:2], heard[-1][:2]
rate = (p1 - p0) / (w1 - w0)
print(f"position advanced {p1 - p0:.0f} ms in {w1 - w0:.0f} ms of wall time ({rate:.3f})")
if not 0.95 <= rate <= 1.05:
    print("FAIL: the position does not follow the wall clock")
    ok = False
lags = [w - p for w, p, *_ in samples[10:]]
print(f"heard behind the wall clock by {min(lags):.0f} to {max(lags):.0f} ms (the buffer is {BUFFER_MS:.0f} ms)")
if min(lags) < BUFFER_MS - 60 or max(lags) > BUFFER_MS + 250:
    print("FAIL: the position is not the sample heard a buffer behind what was rendered")
    ok = False
wrong = 0
for w, p, bar, step, steps in heard:
    # The musical position is read just after the position: it may be a step later.
    lo = bisect.bisect_right(times, p) - 1
    hi = bisect.bisect_right(times, p + 40) - 1
    if not any(table[i][2:] == (bar, step, steps) for i in range(lo, hi + 1)):
        wrong += 1
        if wrong <= 3:
            print(f"FAIL: at {p:.0f} ms bar {bar:.0f} step {step:.0f} of {steps:.0f}, songtool timing says {table[lo][2:]}")
print(f"musical position: {len(heard) - wrong} of {len(heard)} samples agree with songtool timing")
ok = ok and wrong == 0
print("OK" if ok else "FAIL")
sys.exit(0 if ok else 1)
