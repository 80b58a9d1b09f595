// WAV writer: RIFF header, 16-bit conversion as on the sound device, or raw float samples.
#include "toolkit/wav_writer.h"

#include <cstring>
#include <vector>

#include "synth/voice/fast_math.h"

// Writes stereo float frames to a WAV file, either unchanged or as 16-bit samples, and offers a
// running hash over bytes. wavOpen writes a header with zero sizes, wavWrite appends and counts
// frames, and wavClose goes back to put in the real sizes. A failed write is remembered in the
// writer and reported by wavClose, so a caller must check that result.
int16_t pcmFromFloat(float s) {
  float x = s * 32768.0f;
  // Limit before rounding, so that out-of-range values cannot reach the integer conversion.
  if (x >= 32600.0f) return 32600;
  if (x <= -32600.0f) return -32600;
  // NaN fails both comparisons above and is the one value unequal to itself; it becomes silence.
  if (x != x) return 0;
  return int16_t(roundToInt(x));
}

uint64_t fnv1a64(const void* data, size_t size, uint64_t hash) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    // XOR before multiply is what makes this FNV-1a. Passing the result back in as hash gives the
    // same value as hashing the pieces in one call.
    hash ^= p[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

namespace {

void putU16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void putU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A 44-byte header (16-bit PCM) or a 58-byte one with a fact chunk (float).
size_t header(uint8_t* h, int32_t rate, bool floatSamples, uint64_t frames) {
  const uint32_t bytesPerSample = floatSamples ? 4 : 2;
  const uint32_t dataBytes = uint32_t(frames * 2 * bytesPerSample);
  const uint32_t fmtBytes = floatSamples ? 18 : 16;
  const size_t size = floatSamples ? 58 : 44;
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 1000 frames of 16-bit audio give 4000 data
  // bytes and 4036 here.
  putU32(h + 4, uint32_t(size - 8 + dataBytes));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  putU32(h + 16, fmtBytes);
  putU16(h + 20, floatSamples ? 3 : 1);
  putU16(h + 22, 2);
  putU32(h + 24, uint32_t(rate));
  putU32(h + 28, uint32_t(rate) * 2 * bytesPerSample);
  putU16(h + 32, 2 * bytesPerSample);
  putU16(h + 34, 8 * bytesPerSample);
  uint8_t* p = h + 36;
  if (floatSamples) {
    // Float needs an empty format extension (2 bytes) and a 12-byte fact chunk, the 14 bytes p
    // moves on.
    putU16(p, 0);
    std::memcpy(p + 2, "fact", 4);
    putU32(p + 6, 4);
    putU32(p + 10, uint32_t(frames));
    p += 14;
  }
  std::memcpy(p, "data", 4);
  putU32(p + 4, dataBytes);
  return size;
}

}  // namespace

bool wavOpen(WavWriter& w, const std::string& path, int32_t rate, bool floatSamples) {
  w = WavWriter{std::fopen(path.c_str(), "wb"), rate, floatSamples, 0, false};
  if (!w.file) return false;
  uint8_t h[58];
  size_t n = header(h, rate, floatSamples, 0);  // rewritten with the sizes at the end
  w.failed = std::fwrite(h, 1, n, w.file) != n;
  return true;
}

void wavWrite(WavWriter& w, const float* frames, uint32_t count) {
  if (w.floatSamples) {
    static_assert(sizeof(float) == 4);
    // One item is a stereo frame of two 4-byte floats, so the result compares directly with count.
    w.failed |= std::fwrite(frames, 8, count, w.file) != count;
  } else {
    std::vector<uint8_t> out(4 * size_t(count));
    for (size_t i = 0; i < 2 * size_t(count); ++i) {
      uint16_t v = uint16_t(pcmFromFloat(frames[i]));
      out[2 * i] = uint8_t(v);
      out[2 * i + 1] = uint8_t(v >> 8);
    }
    w.failed |= std::fwrite(out.data(), 1, out.size(), w.file) != out.size();
  }
  w.frames += count;
}

bool wavClose(WavWriter& w) {
  if (!w.file) return false;
  uint8_t h[58];
  size_t n = header(h, w.rate, w.floatSamples, w.frames);
  bool ok = !w.failed && std::fseek(w.file, 0, SEEK_SET) == 0 && std::fwrite(h, 1, n, w.file) == n;
  ok = std::fclose(w.file) == 0 && ok;
  // Makes a second wavClose return false instead of closing the file twice.
  w.file = nullptr;
  return ok;
}
