// The looping buffer on the host: 65536 bytes whose play cursor SDL's device callback
// advances as it consumes them; the feeder refills behind it as it would on the device.
#include <SDL.h>
#include <dlfcn.h>
#include <atomic>
#include "audio_out/audio_out_state.h"
#include "audio_out/sound_buffer.h"

namespace {

struct HostBuffer {
  SDL_AudioDeviceID device;
  bool subsystem;
  uint32_t deviceFrames;  // what SDL takes at a time, played after it is taken
  alignas(16) uint8_t bytes[kSoundBufferBytes];
  std::atomic<uint32_t> playCursor;
  // Bumped on each unlock so that what the feeder wrote is seen by the device thread.
  std::atomic<uint32_t> published;
};
HostBuffer gHost;

void SDLCALL consume(void*, Uint8* stream, int len) {
  gHost.published.load(std::memory_order_acquire);
  uint32_t cursor = gHost.playCursor.load(std::memory_order_relaxed);
  uint32_t left = uint32_t(len);
  while (left) {
    uint32_t n = kSoundBufferBytes - cursor;
    if (n > left) n = left;
    SDL_memcpy(stream, gHost.bytes + cursor, n);
    stream += n;
    left -= n;
    cursor = (cursor + n) & (kSoundBufferBytes - 1);
  }
  gHost.playCursor.store(cursor, std::memory_order_release);
}

// Without a sound card, ALSA's library prints every step of its search to standard error
// while SDL looks for a device; the caller says in one line that there is none. Its error
// handler (the library's, shared with the copy SDL loads) is quiet while SDL opens the device,
// and the library's own default again afterwards.
void silentAlsa(const char*, int, const char*, int, const char*, ...) {}

void quietAlsa(bool quiet) {
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  static void* alsa = dlopen("libasound.so.2", RTLD_NOW);
  static SetHandler set = alsa ? reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")) : nullptr;
  if (set) set(quiet ? silentAlsa : nullptr);
}

SoundResult openDevice() {
  if (!SDL_WasInit(SDL_INIT_AUDIO)) {
    // SDL would turn SIGINT and SIGTERM into quit events nobody reads: Ctrl-C and kill must
    // still end the process.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return SoundFailed;
    gHost.subsystem = true;
  }
  SDL_AudioSpec want{};
  want.freq = int(kAudioStreamFormat.samplesPerSecond);
  want.format = AUDIO_S16LSB;
  want.channels = uint8_t(kAudioStreamFormat.channels);
  want.samples = 1024;
  want.callback = consume;
  SDL_AudioSpec have{};
  gHost.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  gHost.deviceFrames = gHost.device ? have.samples : 0;
  return gHost.device ? SoundOk : SoundFailed;
}

SoundResult create(void*) {
  gHost.playCursor.store(0, std::memory_order_relaxed);
  quietAlsa(true);
  const SoundResult result = openDevice();
  quietAlsa(false);
  return result;
}

SoundResult getPlayCursor(uint32_t* cursor) {
  *cursor = gHost.playCursor.load(std::memory_order_acquire);
  return SoundOk;
}

SoundResult lock(uint32_t offset, uint32_t bytes, int32_t entire, SoundRegions* regions) {
  if (entire) {
    *regions = SoundRegions{gHost.bytes, kSoundBufferBytes, nullptr, 0};
    return SoundOk;
  }
  if (offset >= kSoundBufferBytes || bytes > kSoundBufferBytes) return SoundFailed;
  *regions = bufferRegions(gHost.bytes, offset, bytes);
  return SoundOk;
}

SoundResult unlock(const SoundRegions*) {
  gHost.published.fetch_add(1, std::memory_order_release);
  return SoundOk;
}

SoundResult playLooping() {
  SDL_PauseAudioDevice(gHost.device, 0);
  return SoundOk;
}

SoundResult restore() { return SoundOk; }  // host memory is never taken away

void release() {
  if (gHost.device) SDL_CloseAudioDevice(gHost.device);
  gHost.device = 0;
  if (gHost.subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  gHost.subsystem = false;
}

uint32_t latencyFrames() { return gHost.deviceFrames; }

const SoundBufferOps kOps{create, getPlayCursor, lock, unlock, playLooping, restore, release, latencyFrames};

}  // namespace

const SoundBufferOps* platformSoundBuffer() { return &kOps; }
