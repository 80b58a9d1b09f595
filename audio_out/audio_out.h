// AudioOut: endless stream of StereoFrames from a callback into a looping 16-bit buffer.
#pragma once
#include <cstdint>

using AudioCallback = void (*)(uint32_t context, float* frames, uint32_t frameCount);

bool audioOpen(AudioCallback callback, uint32_t context, void* window);
void audioClose();
int32_t audioPlayPosition();
// Frames between the play position and what is heard: the device's own buffer, 0 where the
// play cursor is the sample heard.
uint32_t audioLatencyFrames();
void audioSetVolume(float volume);
void audioWake();
void audioLock();
void audioUnlock();

// The window handed to the device's cooperative level (the foreground window on Windows,
// none on the host).
void* audioDefaultWindow();
