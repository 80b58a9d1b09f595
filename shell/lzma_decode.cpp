// Raw LZMA decoder for the program's packed song: range decoder, literal, match and
// repeated-match coding with one position state and one literal context.
#include "shell/lzma_decode.h"

namespace {

// Offsets of the probability groups in one flat table; with no position or literal
// context bits every group has a single set.
enum : uint32_t {
  kIsMatch = 0,
  kIsRep = kIsMatch + 12,
  kIsRepG0 = kIsRep + 12,
  kIsRepG1 = kIsRepG0 + 12,
  kIsRepG2 = kIsRepG1 + 12,
  kIsRep0Long = kIsRepG2 + 12,
  kPosSlot = kIsRep0Long + 12,  // four trees of 64, chosen by the match length
  kSpecPos = kPosSlot + 256,    // reverse trees of the distances below 128
  kAlign = kSpecPos + 114,      // low four bits of the long distances
  kLenCoder = kAlign + 16,      // choice, choice 2, low 8, middle 8, high 256
  kRepLenCoder = kLenCoder + 274,
  kLiteral = kRepLenCoder + 274,
  kProbCount = kLiteral + 0x300,
};

struct Decoder {
  const uint8_t* in;
  const uint8_t* end;
  uint32_t range;
  uint32_t code;
  bool bad;  // the stream needed more bytes than it has
  uint16_t probs[kProbCount];
};

uint32_t nextByte(Decoder& d) {
  if (d.in == d.end) {
    d.bad = true;
    return 0;
  }
  return *d.in++;
}

void normalize(Decoder& d) {
  if (d.range < (1u << 24)) {
    d.range <<= 8;
    d.code = (d.code << 8) | nextByte(d);
  }
}

uint32_t bit(Decoder& d, uint16_t* p) {
  const uint32_t bound = (d.range >> 11) * *p;
  uint32_t b;
  if (d.code < bound) {
    d.range = bound;
    *p = uint16_t(*p + ((2048 - *p) >> 5));
    b = 0;
  } else {
    d.range -= bound;
    d.code -= bound;
    *p = uint16_t(*p - (*p >> 5));
    b = 1;
  }
  normalize(d);
  return b;
}

uint32_t tree(Decoder& d, uint16_t* p, int bits) {
  uint32_t m = 1;
  for (int i = 0; i < bits; ++i) m = (m << 1) | bit(d, p + m);
  return m - (1u << bits);
}

uint32_t reverseTree(Decoder& d, uint16_t* p, int bits) {
  uint32_t m = 1, symbol = 0;
  for (int i = 0; i < bits; ++i) {
    const uint32_t b = bit(d, p + m);
    m = (m << 1) | b;
    symbol |= b << i;
  }
  return symbol;
}

uint32_t directBits(Decoder& d, int bits) {
  uint32_t v = 0;
  for (int i = 0; i < bits; ++i) {
    d.range >>= 1;
    const uint32_t b = d.code >= d.range;
    if (b) d.code -= d.range;
    v = (v << 1) | b;
    normalize(d);
  }
  return v;
}

// Match length less two: 0-7, 8-15 or 16-271.
uint32_t length(Decoder& d, uint16_t* p) {
  if (!bit(d, p)) return tree(d, p + 2, 3);
  if (!bit(d, p + 1)) return 8 + tree(d, p + 10, 3);
  return 16 + tree(d, p + 18, 8);
}

}  // namespace

bool lzmaDecode(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize) {
  Decoder d;
  d.in = in;
  d.end = in + inSize;
  d.range = 0xFFFFFFFFu;
  d.code = 0;
  d.bad = false;
  for (uint16_t& p : d.probs) p = 1024;
  if (inSize < 5 || nextByte(d) != 0) return false;
  for (int i = 0; i < 4; ++i) d.code = (d.code << 8) | nextByte(d);

  uint16_t* const probs = d.probs;
  uint32_t pos = 0, state = 0;
  uint32_t rep[4] = {0, 0, 0, 0};  // the last four distances, most recent first
  while (pos < outSize) {
    if (d.bad) return false;
    if (!bit(d, probs + kIsMatch + state)) {
      // After a match the literal is coded against the byte at the last distance, with the
      // probabilities above 0x100 while its bits agree: `offs` is 0x100 until the first bit
      // that differs and 0 from then on (and for a literal after a literal).
      uint32_t symbol = 1, offs = 0, match = 0;
      if (state >= 7) {
        if (rep[0] >= pos) return false;
        match = out[pos - rep[0] - 1];
        offs = 0x100;
      }
      do {
        match <<= 1;
        const uint32_t matchBit = match & offs;
        const uint32_t b = bit(d, probs + kLiteral + offs + matchBit + symbol);
        symbol = (symbol << 1) | b;
        offs &= b ? matchBit : ~matchBit;
      } while (symbol < 0x100);
      out[pos++] = uint8_t(symbol);
      state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
      continue;
    }
    // A new distance pushes the oldest of the four out; a repeated one (0-3) moves to the front.
    const bool repeated = bit(d, probs + kIsRep + state);
    uint32_t which = 3, count = 1;
    if (repeated) {
      which = 0;
      if (bit(d, probs + kIsRepG0 + state)) {
        which = 1;
        if (bit(d, probs + kIsRepG1 + state)) which = 2 + bit(d, probs + kIsRepG2 + state);
      } else if (!bit(d, probs + kIsRep0Long + state)) {
        count = 0;  // one byte from the last distance
      }
    }
    const uint32_t dist = rep[which];
    for (; which != 0; --which) rep[which] = rep[which - 1];
    rep[0] = dist;
    if (count == 0) {
      state = state < 7 ? 9 : 11;
      count = 1;
    } else if (repeated) {
      count = length(d, probs + kRepLenCoder) + 2;
      state = state < 7 ? 8 : 11;
    } else {
      const uint32_t len = length(d, probs + kLenCoder);
      state = state < 7 ? 7 : 10;
      const uint32_t slot = tree(d, probs + kPosSlot + ((len < 3 ? len : 3) << 6), 6);
      uint32_t r = slot;
      if (slot >= 4) {
        const int bits = int(slot >> 1) - 1;
        r = (2 | (slot & 1)) << bits;
        if (slot < 14) {
          r += reverseTree(d, probs + kSpecPos + r - slot - 1, bits);
        } else {
          r += directBits(d, bits - 4) << 4;
          r += reverseTree(d, probs + kAlign, 4);
        }
      }
      rep[0] = r;
      count = len + 2;  // an end marker (distance all ones) fails the distance check below
    }
    const uint32_t rep0 = rep[0];
    if (rep0 >= pos || count > outSize - pos) return false;
    const uint8_t* from = out + pos - rep0 - 1;
    for (uint32_t i = 0; i < count; ++i) out[pos + i] = from[i];
    pos += count;
  }
  return !d.bad;
}
