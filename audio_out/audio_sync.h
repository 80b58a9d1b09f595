// The feeder thread, its auto-reset wake event and the AudioOut lock, per platform.
#pragma once
#include <cstdint>

using AudioThreadFn = uint32_t (*)(void* arg);

// Thread at the highest normal priority; returns a handle (null on failure) and its id.
void* audioThreadStart(AudioThreadFn fn, void* arg, uint32_t* threadId);
// Waits for the thread to end for at most timeoutMs, then lets the handle go; false when
// the thread was still running.
bool audioThreadJoin(void* thread, uint32_t timeoutMs);

void* audioEventCreate();  // auto-reset, not signalled
void audioEventSignal(void* event);
void audioEventWait(void* event, uint32_t timeoutMs);
void audioEventClose(void* event);

void audioMutexInit();
void audioMutexEnter();
void audioMutexLeave();
void audioMutexDelete();
