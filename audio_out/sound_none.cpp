// Stand-in where the host has no audio library: every open fails and the program is silent.
#include "audio_out/sound_buffer.h"

namespace {
SoundResult create(void*) { return SoundFailed; }
SoundResult getPlayCursor(uint32_t*) { return SoundFailed; }
SoundResult lock(uint32_t, uint32_t, int32_t, SoundRegions*) { return SoundFailed; }
SoundResult unlock(const SoundRegions*) { return SoundFailed; }
SoundResult playLooping() { return SoundFailed; }
SoundResult restore() { return SoundFailed; }
void release() {}
const SoundBufferOps kOps{create, getPlayCursor, lock, unlock, playLooping, restore, release, nullptr};
}  // namespace

const SoundBufferOps* platformSoundBuffer() { return &kOps; }
