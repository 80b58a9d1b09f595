// The looping output buffer AudioOut writes into: a small table of operations per back end.
#pragma once
#include <cstdint>

inline constexpr uint32_t kSoundBufferBytes = 65536;  // 16384 frames of 16-bit stereo

enum SoundResult : int32_t {
  SoundOk = 0,
  SoundLost = 1,    // the buffer's memory was taken away; restore it and try again
  SoundFailed = 2,  // any other failure
};

// One locked stretch of the buffer: a range that wraps past the end comes as two regions.
struct SoundRegions {
  void* address1;
  uint32_t length1;
  void* address2;
  uint32_t length2;
};

// The regions of `bytes` from `offset` in the buffer at `base`, as a lock gives them: one, or
// two where the range wraps past the end. offset < kSoundBufferBytes, bytes <= kSoundBufferBytes.
inline SoundRegions bufferRegions(uint8_t* base, uint32_t offset, uint32_t bytes) {
  const uint32_t first = kSoundBufferBytes - offset;
  if (first >= bytes) return SoundRegions{base + offset, bytes, nullptr, 0};
  return SoundRegions{base + offset, first, base, bytes - first};
}

struct SoundBufferOps {
  // Device, cooperative level (with the given window), primary buffer, looping buffer of
  // kSoundBufferBytes at 16-bit stereo 44100 Hz; the primary buffer's format is set on
  // success. On failure whatever was made stays recorded for release.
  SoundResult (*create)(void* window);
  SoundResult (*getPlayCursor)(uint32_t* cursor);
  // entire != 0 locks the whole buffer regardless of offset and bytes.
  SoundResult (*lock)(uint32_t offset, uint32_t bytes, int32_t entire, SoundRegions* regions);
  SoundResult (*unlock)(const SoundRegions* regions);
  SoundResult (*playLooping)();
  SoundResult (*restore)();
  // Releases the looping buffer, the primary buffer and the device, each if it exists.
  void (*release)();
  // Frames the device still holds between the play cursor and the ear; null: none.
  uint32_t (*latencyFrames)();
};

// The back end of this platform: the device's buffer on Windows, an SDL2 stream on the host.
const SoundBufferOps* platformSoundBuffer();
