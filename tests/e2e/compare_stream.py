#!/usr/bin/env python3
"""Checks a captured 16-bit stereo stream against the offline render of the same song.

Expected in the capture: leading silence, then the render's frames from its first one on,
then the same frames under a linear fade over FADE frames down to silence. The capture is
matched piece by piece: every captured frame must be an exact copy of the expected stream,
but a capture path that drops frames (a sound server under load) may skip ahead by up to
--max-skip frames at a time; the skips are counted and reported, and --allow-skips decides
whether any are accepted. Exit status 1 on a mismatch.

usage: compare_stream.py CAPTURE.raw RENDER.wav [--fade FRAMES] [--min-frames N]
                         [--allow-skips] [--max-skip FRAMES]
"""
import argparse
import array
import struct
import sys

LIMIT = 32600
CHUNK = 64  # samples looked up at a time (32 frames)


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def to16(x):
    v = round(x * 32768.0)  # the product is exact in single precision; round is nearest-even
    return LIMIT if v > LIMIT else -LIMIT if v < -LIMIT else v


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"{path}: not a WAV file")
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        chunk = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", chunk)
            if fmt[0] == 0xFFFE:
                fmt = (struct.unpack_from("<H", chunk, 24)[0],) + fmt[1:]
        elif tag == b"data":
            body = chunk
        pos += 8 + size + (size & 1)
    if not fmt or body is None or fmt[1] != 2 or fmt[2] != 44100:
        sys.exit(f"{path}: expected a stereo 44100 Hz WAV file")
    if fmt[0] == 3 and fmt[5] == 32:
        floats = array.array("f", body[:len(body) // 8 * 8])
        return floats, array.array("h", (to16(x) for x in floats))
    if fmt[0] == 1 and fmt[5] == 16:
        return None, array.array("h", body[:len(body) // 4 * 4])
    sys.exit(f"{path}: unsupported sample format {fmt[0]}/{fmt[5]} bits")


def faded(floats, ref16, start, count, fade):
    """The render from frame `start` on under a linear fade from gain 1 to 0 over `fade`
    frames, as the Player runs it: the gain falls by the single-precision step in double
    precision and scales each frame rounded to single precision; between two render calls
    it is kept in single precision, which moves a sample by less than one step (allowed by
    the comparison). As 16-bit samples, then silence."""
    g, step = 1.0, f32(1.0 / float(fade))
    out = []
    for k in range(start, start + count):
        gf = f32(g)
        for c in (0, 1):
            i = 2 * k + c
            if i >= len(ref16) or gf == 0.0:
                out.append(0)
            elif floats is not None:
                out.append(to16(f32(floats[i] * gf)))
            else:
                out.append(ref16[i] * gf)
        g = g - step
        if g < 0.0:
            g = 0.0
    return out


def match_near(cap, k, end, seq, p, max_skip, tol):
    """Like match, but each sample may differ by tol; after a mismatch the capture may skip
    ahead by up to max_skip frames if the next 32 frames then agree."""
    skips = []

    def agrees(kk, pp, n):
        return pp + n <= len(seq) and all(abs(cap[kk + j] - seq[pp + j]) <= tol for j in range(n))

    while k < end:
        while k < end and p < len(seq) and abs(cap[k] - seq[p]) <= tol:
            k += 1
            p += 1
        if k >= end:
            break
        k -= k % 2
        p -= p % 2
        n = min(CHUNK, end - k)
        s = next((s for s in range(1, max_skip + 1) if agrees(k, p + 2 * s, n)), None)
        if s is None:
            break
        skips.append(s)
        p += 2 * s
    return k, p, skips


def match(cap, k, end, seq, p, max_skip):
    """Matches cap[k:end] piecewise against seq from sample p on. Returns the capture and
    stream positions where matching stopped and the list of skips (frames) taken."""
    hay = memoryview(seq.tobytes())
    skips = []
    while k < end:
        n = min(CHUNK, end - k)
        needle = cap[k:k + n].tobytes()
        lo, hi = 2 * p, min(len(hay), 2 * p + 4 * max_skip + 2 * n)
        q = bytes(hay[lo:hi]).find(needle)
        while q >= 0 and q % 4:
            q = bytes(hay[lo:hi]).find(needle, q + 1)
        if q < 0:
            break
        if q:
            skips.append(q // 4)
        p += q // 2
        while k < end and p < len(seq) and cap[k] == seq[p]:
            k += 1
            p += 1
        k -= k % 2
        p -= p % 2
    return k, p, skips


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("capture")
    ap.add_argument("render")
    ap.add_argument("--fade", type=int, default=44100)
    ap.add_argument("--min-frames", type=int, default=44100)
    ap.add_argument("--allow-skips", action="store_true")
    ap.add_argument("--max-skip", type=int, default=4096)
    a = ap.parse_args()

    floats, ref = read_wav(a.render)
    with open(a.capture, "rb") as f:
        raw = f.read()
    cap = array.array("h", raw[:len(raw) // 4 * 4])
    ok = True

    first = next((i for i, v in enumerate(ref) if v), None)
    if first is None:
        print("SKIP: the render is silent throughout; nothing to compare")
        return 0
    first -= first % 2
    hay = cap.tobytes()
    needle = ref[first:first + 2048].tobytes()
    pos = hay.find(needle)
    while pos >= 0 and pos % 4:
        pos = hay.find(needle, pos + 1)
    if pos < 0:
        print(f"FAIL: the render's first {len(needle) // 4} sounding frames are nowhere in the capture")
        return 1
    k0 = pos // 2  # capture sample holding the render's sample `first`
    lead = any(cap[:k0 - first]) if k0 >= first else True
    print(f"aligned: the render starts at captured frame {(k0 - first) // 2}; leading silence "
          f"{'NOT silent' if lead else 'clean'}")
    if lead:
        ok = False

    end = len(cap)
    while end > 0 and cap[end - 1] == 0:
        end -= 1
    end += end % 2
    k1, p1, skips = match(cap, k0, end, ref, first, a.max_skip if a.allow_skips else 0)
    plain = (k1 - k0) // 2 + first // 2
    print(f"identical: {plain} frames ({plain / 44100:.2f} s) of the render")
    if plain < a.min_frames:
        print(f"FAIL: fewer than {a.min_frames} frames")
        ok = False

    fskips = []
    if a.fade:
        if k1 >= end:
            print("FAIL: no fade: the capture ends in the plain render")
            return 1
        # Where the fade began: from the gain each loud sample shows, assuming no skips, then
        # the candidates around that estimate are matched in full.
        tol = 1
        skip = a.max_skip if a.allow_skips else 0
        start = p1 // 2
        guesses = []
        for j in range(0, min((end - k1) // 2, a.fade - 2000, 30000), 7):
            for c in (0, 1):
                r = ref[2 * (start + j) + c] if 2 * (start + j) + c < len(ref) else 0
                if abs(r) >= 2000:
                    g = cap[k1 + 2 * j + c] / r
                    guesses.append(start + j - (1.0 - g) * a.fade)
        if not guesses:
            print("FAIL: the capture after the plain render is too quiet to follow a fade")
            return 1
        guesses.sort()
        centre = int(round(guesses[len(guesses) // 2]))
        # Up to a little past the fade's end: the silence after it belongs to the check.
        fend = min(len(cap), k1 + 2 * (centre - start + a.fade + 2205))
        best = None
        for f0 in sorted(range(centre - 12, centre + 13), key=lambda f: abs(f - centre)):
            base = min(f0, start)
            seq = list(ref[2 * base:2 * f0]) + faded(floats, ref, f0, a.fade + 4410, a.fade)
            kk, pp, fskips = match_near(cap, k1, fend, seq, 2 * (start - base), skip, tol)
            if best is None or kk > best[1]:
                best = (f0, kk, pp - 2 * (f0 - base), fskips)
            if kk >= fend:
                break
        found, kk, pp, fskips = best
        heard = pp // 2
        print(f"fade: begins at render frame {found}; {min(heard, a.fade)} of {a.fade} frames "
              f"heard, each sample within {tol} of a linear fade"
              f"{', down to silence' if heard >= a.fade else ''}")
        if kk < fend:
            print(f"FAIL: the fade differs from the linear fade at captured frame {kk // 2}")
            ok = False
        elif heard < a.fade:
            print("FAIL: the capture ends before the fade reached silence")
            ok = False
    all_skips = skips + fskips
    if all_skips:
        print(f"dropped between the device buffer and the capture: {sum(all_skips)} frames in {len(all_skips)} places "
              f"(largest {max(all_skips)}); no frame was altered")
    print("OK" if ok else "FAIL")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
