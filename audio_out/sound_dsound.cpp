// The looping buffer on the device's sound buffer (Windows).
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>
#include "audio_out/audio_out_state.h"
#include "audio_out/sound_buffer.h"

namespace {

// Null means not created: release skips null pointers, so it also works after a create that
// stopped halfway.
IDirectSound* gDevice;
IDirectSoundBuffer* gPrimary;
IDirectSoundBuffer* gBuffer;
WAVEFORMATEX gFormat;

// A lost buffer is kept apart from other failures because audioRefill restores and retries only on
// SoundLost.
SoundResult result(HRESULT hr) {
  if (hr == DSERR_BUFFERLOST) return SoundLost;
  return SUCCEEDED(hr) ? SoundOk : SoundFailed;
}

// Each early return leaves the objects already made in the globals; audioOpenWith then calls
// audioClose, which releases them.
SoundResult create(void* window) {
  gFormat.wFormatTag = WAVE_FORMAT_PCM;
  gFormat.nChannels = kAudioStreamFormat.channels;
  gFormat.nSamplesPerSec = kAudioStreamFormat.samplesPerSecond;
  gFormat.nAvgBytesPerSec = kAudioStreamFormat.bytesPerSecond;
  gFormat.nBlockAlign = kAudioStreamFormat.blockAlign;
  gFormat.wBitsPerSample = kAudioStreamFormat.bitsPerSample;
  gFormat.cbSize = 0;

  if (FAILED(DirectSoundCreate(nullptr, &gDevice, nullptr))) {
    gDevice = nullptr;
    return SoundFailed;
  }
  // Priority level is what permits the SetFormat call on the primary buffer below.
  if (FAILED(gDevice->SetCooperativeLevel(static_cast<HWND>(window), DSSCL_PRIORITY)))
    return SoundFailed;
  // The short form of the description, without the 3D algorithm.
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(DSBUFFERDESC1);
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
  if (FAILED(gDevice->CreateSoundBuffer(&desc, &gPrimary, nullptr))) {
    gPrimary = nullptr;
    return SoundFailed;
  }
  desc = DSBUFFERDESC{};
  desc.dwSize = sizeof(DSBUFFERDESC1);
  // The first flag asks for a more exact play cursor, the second keeps the sound audible when
  // another application has the focus.
  desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
  desc.dwBufferBytes = kSoundBufferBytes;
  desc.lpwfxFormat = &gFormat;
  if (FAILED(gDevice->CreateSoundBuffer(&desc, &gBuffer, nullptr))) {
    gBuffer = nullptr;
    return SoundFailed;
  }
  gPrimary->SetFormat(&gFormat);  // the device may keep its own mix format
  return SoundOk;
}

SoundResult getPlayCursor(uint32_t* cursor) {
  DWORD play = 0;
  SoundResult r = result(gBuffer->GetCurrentPosition(&play, nullptr));
  if (r == SoundOk) *cursor = play;
  return r;
}

// A range past the end comes back in two parts: offset 65000 with 1000 bytes gives 536 at p1 and
// 464 at p2. On failure regions stays untouched.
SoundResult lock(uint32_t offset, uint32_t bytes, int32_t entire, SoundRegions* regions) {
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  SoundResult r = result(
      gBuffer->Lock(offset, bytes, &p1, &n1, &p2, &n2, entire ? DSBLOCK_ENTIREBUFFER : 0));
  if (r == SoundOk) *regions = SoundRegions{p1, n1, p2, n2};
  return r;
}

SoundResult unlock(const SoundRegions* r) {
  return result(gBuffer->Unlock(r->address1, r->length1, r->address2, r->length2));
}

SoundResult playLooping() { return result(gBuffer->Play(0, 0, DSBPLAY_LOOPING)); }
SoundResult restore() { return result(gBuffer->Restore()); }

// Buffers go before the device that made them, and clearing the pointers makes a second call do
// nothing.
void release() {
  if (gBuffer) gBuffer->Release();
  if (gPrimary) gPrimary->Release();
  if (gDevice) gDevice->Release();
  gBuffer = nullptr;
  gPrimary = nullptr;
  gDevice = nullptr;
}

// The null last entry makes audioLatencyFrames return 0.
const SoundBufferOps kOps{create, getPlayCursor, lock, unlock, playLooping, restore, release, nullptr};

}  // namespace

const SoundBufferOps* platformSoundBuffer() { return &kOps; }
