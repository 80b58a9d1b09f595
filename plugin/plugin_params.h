// The instrument's host parameters: edit.program, every patch parameter of the edited program, its voice limit, every master setting, each channel's program.
#pragma once
#include <cstdint>
#include <string>

#include "synth/patch_layout.h"

inline constexpr uint32_t kParamEditProgram = 0;
inline constexpr uint32_t kParamFirstPatch = 1;
inline constexpr uint32_t kParamVoices = kParamFirstPatch + kPatchParams;
inline constexpr uint32_t kParamFirstSetting = kParamVoices + 1;
inline constexpr uint32_t kParamFirstChannelProgram = kParamFirstSetting + kMasterSettings;
inline constexpr uint32_t kChannelPrograms = 16;
inline constexpr uint32_t kParamCount = kParamFirstChannelProgram + kChannelPrograms;

struct ParamInfo {
  const char* name;  // as the patch text writes it
  int low, high;
  uint8_t defaultValue;
  ValueNames values;  // names of the values from low up, or none
};

inline ParamInfo paramInfo(uint32_t index) {
  if (index == kParamEditProgram) return {"edit.program", 0, 127, 0, {nullptr, 0}};
  if (index == kParamVoices) return {"voices", 1, kMaxVoiceLimit, kDefaultVoiceLimit, {nullptr, 0}};
  // A program change for a channel, for hosts whose MIDI carries none (VST3 maps its own to these).
  if (index >= kParamFirstChannelProgram) {
    static const char* const names[kChannelPrograms] = {
        "ch1.program",  "ch2.program",  "ch3.program",  "ch4.program",  "ch5.program",  "ch6.program",
        "ch7.program",  "ch8.program",  "ch9.program",  "ch10.program", "ch11.program", "ch12.program",
        "ch13.program", "ch14.program", "ch15.program", "ch16.program"};
    return {names[(index - kParamFirstChannelProgram) % kChannelPrograms], 0, 127, 0, {nullptr, 0}};
  }
  const ParamLayout& p =
      index >= kParamFirstSetting ? kSettingsLayout[index - kParamFirstSetting] : kPatchLayout[index - kParamFirstPatch];
  return {p.name, 0, paramTop(p), p.defaultValue, p.values};
}

// A host's identifier for the parameter: its name with '_' for '.'.
inline std::string paramSymbol(uint32_t index) {
  std::string s = paramInfo(index).name;
  for (char& c : s)
    if (c == '.') c = '_';
  return s;
}
