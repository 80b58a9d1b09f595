// Feeder thread, wake event and AudioOut lock over the C++ standard library (the host).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include "audio_out/audio_out.h"
#include "audio_out/audio_sync.h"

namespace {

struct HostThread {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
};

struct HostEvent {
  std::mutex mutex;
  std::condition_variable changed;
  bool signalled = false;
};

// Recursive like the lock it stands for, so a callback may take it again.
std::recursive_mutex gLock;

}  // namespace

void* audioThreadStart(AudioThreadFn fn, void* arg, uint32_t* threadId) {
  // Raising the priority needs privileges the host rarely grants; the thread runs as is.
  HostThread* t = new HostThread;
  try {
    t->thread = std::thread([t, fn, arg] {
      fn(arg);
      std::lock_guard<std::mutex> g(t->mutex);
      t->done = true;
      t->finished.notify_all();
    });
  } catch (...) {
    delete t;
    return nullptr;
  }
  if (threadId) *threadId = 1;
  return t;
}

bool audioThreadJoin(void* thread, uint32_t timeoutMs) {
  HostThread* t = static_cast<HostThread*>(thread);
  bool done;
  {
    std::unique_lock<std::mutex> g(t->mutex);
    done = t->finished.wait_for(g, std::chrono::milliseconds(timeoutMs), [t] { return t->done; });
  }
  if (done) {
    t->thread.join();
    delete t;
    return true;
  }
  t->thread.detach();  // still running: its record stays with it
  return false;
}

void* audioEventCreate() { return new (std::nothrow) HostEvent; }

void audioEventSignal(void* event) {
  HostEvent* e = static_cast<HostEvent*>(event);
  std::lock_guard<std::mutex> g(e->mutex);
  e->signalled = true;
  e->changed.notify_one();
}

void audioEventWait(void* event, uint32_t timeoutMs) {
  HostEvent* e = static_cast<HostEvent*>(event);
  std::unique_lock<std::mutex> g(e->mutex);
  e->changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [e] { return e->signalled; });
  e->signalled = false;  // auto-reset: one wake per signal
}

void audioEventClose(void* event) { delete static_cast<HostEvent*>(event); }

void audioMutexInit() {}
void audioMutexEnter() { gLock.lock(); }
void audioMutexLeave() { gLock.unlock(); }
void audioMutexDelete() {}

void* audioDefaultWindow() { return nullptr; }
