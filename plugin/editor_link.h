// What the plugin shows its editor in the same process: the bank's generation and text, and the meters the audio thread leaves.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

inline constexpr int kMeterChannels = 16;

// Written by the audio thread after every host block with relaxed stores, read by the editor
// whenever it draws; nothing here is ever waited for.
struct EditorMeters {
  std::atomic<float> channel[kMeterChannels][2] = {};  // the engine's peak meters, left and right
  std::atomic<float> master[2] = {};
  std::atomic<int32_t> voices[kMeterChannels + 1] = {};  // per channel, then all
  std::atomic<float> renderShare{0.0f};  // the render's time over the block's real time, smoothed
};

struct EditorLink {
  EditorMeters meters;
  // Bumped at every bank hand-over (a file, a program, a state), after the bank can be read.
  std::atomic<uint32_t> bankGeneration{0};
};

// The plugin instance the editor is given (the framework's direct access pointer).
EditorLink& editorLinkOf(void* plugin);
// The whole bank as patch text, as the state saves it: settings, drums line, every patch.
std::string editorBankText(void* plugin);
// The bank file's path (empty for a built-in bank).
std::string editorBankPath(void* plugin);
// A parameter's value as the plugin holds it (a change waiting for the audio thread included).
float editorParameterValue(void* plugin, uint32_t index);
