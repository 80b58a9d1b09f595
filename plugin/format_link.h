// What a format's entry shares with the plugin class of one instance: the host's parameter changes with their frames, and the values the instrument changed itself, for the host to be told.
#pragma once
#include <atomic>
#include <cstdint>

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
};

// The link of the instance the entry is creating on this thread, or null (the framework's
// own entry): the plugin class takes it in its constructor.
inline FormatLink*& creatingLink() {
  thread_local FormatLink* link = nullptr;
  return link;
}

// The changes of the process call the entry runs on this thread, or null (the framework's
// own entry: changes apply at the start of the block).
inline TimedBlock*& processingBlock() {
  thread_local TimedBlock* block = nullptr;
  return block;
}
