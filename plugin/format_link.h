// What a format's entry shares with the plugin class of one instance: the host's parameter changes with their frames, and the values the instrument changed itself, for the host to be told.
#pragma once
#include <atomic>
#include <cstdint>

#ifdef _WIN32
extern "C" __declspec(dllimport) unsigned long __stdcall GetCurrentThreadId(void);
#else
#include <pthread.h>
#endif

#include "plugin/plugin_params.h"

inline constexpr uint32_t kMaxTimedParams = 1024;

// One parameter change of the block being processed, at its frame in the block, or one MIDI
// message that a format carries as a parameter (midiSize > 0: index and value unused).
struct TimedParam {
  uint32_t frame;
  uint32_t index;
  float value;
  bool echo;     // the instrument's own value handed back to the framework's caches: not applied
  bool claimed;  // the framework has passed it on to the plugin (which then leaves it to run)
  uint8_t midiSize = 0;
  uint8_t midi[3] = {};
};

// The parameter changes of one process call, filled by the entry before it calls the framework
// and read by the plugin's run, on the audio thread.
struct TimedBlock {
  TimedParam timed[kMaxTimedParams];
  uint32_t count = 0;
};

struct FormatLink {
  // Parameters whose value the instrument changed without the host asking (edit.program chose
  // another patch, a bank or program arrived): the plugin sets them, whoever tells the host
  // clears them.
  std::atomic<bool> changed[kParamCount] = {};
  std::atomic<float> value[kParamCount] = {};  // each changed one's new value, set before its flag
  // True when an entry tells the host about changed parameters; otherwise the plugin asks the
  // framework to.
  bool entryTells = false;
  // The host's log, where the entry has one (else the plugin writes to standard error): one
  // line, without its line end; note for news, else a failure.
  void (*log)(void* context, const char* line, bool note) = nullptr;
  void* logContext = nullptr;
  // The parameter changes of the process call an entry is running, and the thread running it
  // (0 when none): only that thread's calls are the block's (see processingBlock). Part of the
  // instance, so that no audio thread ever allocates one.
  TimedBlock block;
  std::atomic<uint64_t> processingThread{0};
};

// The calling thread, by the system's own number for it (never 0), which asks for no memory
// on a thread the host made (a thread library's own handle of a foreign thread may).
inline uint64_t thisThread() {
#ifdef _WIN32
  return GetCurrentThreadId();
#else
  return uint64_t(uintptr_t(pthread_self()));
#endif
}

// While it lives, the link's block is the changes of the process call the calling thread runs.
struct Processing {
  explicit Processing(FormatLink& l) : link(l) { link.processingThread.store(thisThread(), std::memory_order_release); }
  ~Processing() { link.processingThread.store(0, std::memory_order_release); }
  Processing(const Processing&) = delete;
  Processing& operator=(const Processing&) = delete;
  FormatLink& link;
};

// The changes of the process call an entry runs on this thread, or null (none runs, another
// thread runs it, or the framework's own entry: changes apply at the start of the block).
inline TimedBlock* processingBlock(FormatLink& link) {
  return link.processingThread.load(std::memory_order_acquire) == thisThread() ? &link.block : nullptr;
}

// The link of a plugin instance, by the framework's pointer to it (as its VST3 processor
// gives it).
FormatLink& formatLinkOf(void* plugin);

// The link of the instance the entry is creating on this thread, or null (the framework's
// own entry): the plugin class takes it in its constructor. Instances are made on the host's
// main thread, never an audio thread.
inline FormatLink*& creatingLink() {
  thread_local FormatLink* link = nullptr;
  return link;
}
