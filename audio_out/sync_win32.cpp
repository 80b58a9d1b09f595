// Feeder thread, wake event and AudioOut lock over Win32.
#include <windows.h>
#include "audio_out/audio_out.h"
#include "audio_out/audio_sync.h"

namespace {

// Maps the feeder's thread, wake event and lock onto Win32 handles and one critical section.
// audioMutexInit has to run before the first enter. The owning thread may enter again, each enter
// needing its own leave, so a callback running inside audioRefill can call audioLock.
CRITICAL_SECTION gLock;

struct Start {
  AudioThreadFn fn;
  void* arg;
};
// Static because the new thread may read it after audioThreadStart has returned; a local would be
// gone by then.
Start gStart;

DWORD WINAPI threadEntry(LPVOID p) {
  Start* s = static_cast<Start*>(p);
  return s->fn(s->arg);
}

}  // namespace

void* audioThreadStart(AudioThreadFn fn, void* arg, uint32_t* threadId) {
  gStart = Start{fn, arg};
  DWORD id = 0;
  HANDLE h = CreateThread(nullptr, 0, threadEntry, &gStart, 0, &id);
  if (!h) return nullptr;
  SetThreadPriority(h, THREAD_PRIORITY_HIGHEST);
  if (threadId) *threadId = id;
  return h;
}

bool audioThreadJoin(void* thread, uint32_t timeoutMs) {
  bool ended = WaitForSingleObject(static_cast<HANDLE>(thread), timeoutMs) == WAIT_OBJECT_0;
  // Closing the handle does not end a thread that is still running.
  CloseHandle(static_cast<HANDLE>(thread));
  return ended;
}

void* audioEventCreate() { return CreateEventA(nullptr, FALSE, FALSE, nullptr); }
void audioEventSignal(void* event) { SetEvent(static_cast<HANDLE>(event)); }
void audioEventWait(void* event, uint32_t timeoutMs) {
  WaitForSingleObject(static_cast<HANDLE>(event), timeoutMs);
}
void audioEventClose(void* event) { CloseHandle(static_cast<HANDLE>(event)); }

void audioMutexInit() { InitializeCriticalSection(&gLock); }
void audioMutexEnter() { EnterCriticalSection(&gLock); }
void audioMutexLeave() { LeaveCriticalSection(&gLock); }
void audioMutexDelete() { DeleteCriticalSection(&gLock); }

void* audioDefaultWindow() { return GetForegroundWindow(); }
