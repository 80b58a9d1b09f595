// Placeholder until the unit lands.
#include "audio_out/audio_out.h"
bool audioOpen(AudioCallback, uint32_t, void*) { return false; }
void audioClose() {}
int32_t audioPlayPosition() { return -65536; }
void audioSetVolume(float) {}
void audioWake() {}
void audioLock() {}
void audioUnlock() {}
void* audioDefaultWindow() { return nullptr; }
