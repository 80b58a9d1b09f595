// The patch layout: where each parameter of a patch and each master setting lives, with its name, default and value names.
#pragma once
#include <cstdint>

// A patch record: 59 voice parameters, 29 channel-effect parameters, the voice limit, the
// entry count, then the modulation entries (source, amount, destination; 3 bytes each).
inline constexpr int kVoiceParams = 59;
inline constexpr int kChannelParams = 29;
inline constexpr int kPatchParams = kVoiceParams + kChannelParams;
inline constexpr int kPatchVoiceLimit = 88;
inline constexpr int kPatchModCount = 89;
inline constexpr int kPatchModEntries = 90;
inline constexpr int kModEntryBytes = 3;
inline constexpr int kDefaultVoiceLimit = 8;
inline constexpr int kMaxVoiceLimit = 64;
inline constexpr int kMasterSettings = 22;
// Parameter bytes go up to 128, the top of the range modulation clamps to.
inline constexpr int kMaxParamValue = 128;

// Voice parameters, by unit; a unit's set-up takes its run of bytes in this order.
inline constexpr int kPatchPan = 0;
inline constexpr int kPatchTranspose = 1;
inline constexpr int kPatchOscillators = 2;  // three: waveform, ring, transpose, detune, color, level
inline constexpr int kPatchOscillatorBytes = 6;
inline constexpr int kPatchFilters = 20;  // two: type, cutoff, resonance
inline constexpr int kPatchFilterBytes = 3;
inline constexpr int kPatchRouting = 26;
inline constexpr int kPatchBalance = 27;
inline constexpr int kPatchShaper = 28;  // mode, drive, value 1, value 2
inline constexpr int kPatchShaperBytes = 4;
inline constexpr int kPatchEnvelopes = 32;  // two: attack, decay, sustain level and time, release, amplify
inline constexpr int kPatchEnvelopeBytes = 6;
inline constexpr int kPatchLfos = 44;  // two: waveform, key sync, one-shot, rate, start phase, polarity, amplify
inline constexpr int kPatchLfoBytes = 7;
inline constexpr int kPatchResetMode = 58;

// Channel-effect parameters, numbered from the first of them (patch byte kVoiceParams).
inline constexpr int kChannelLevel = 0;
inline constexpr int kChannelAux1Return = 1;
inline constexpr int kChannelAux2Return = 2;
inline constexpr int kChannelAux1Send = 3;
inline constexpr int kChannelAux2Send = 4;
inline constexpr int kChannelReverbSend = 5;
inline constexpr int kChannelDelaySend = 6;
inline constexpr int kChannelOrder = 7;
inline constexpr int kChannelBassBoost = 8;
inline constexpr int kChannelShaper = 9;  // as the voice shaper
inline constexpr int kChannelShaperBytes = 4;
inline constexpr int kChannelDelay = 13;  // mix, feedback, left and right time, LFO rate, depth, phase
inline constexpr int kChannelDelayBytes = 7;
inline constexpr int kChannelCompressor = 20;  // detector, stereo, auto gain, look-ahead, threshold,
inline constexpr int kChannelCompressorBytes = 9;  // ratio, attack, release, gain

// Master settings.
inline constexpr int kSettingReverb = 0;  // decay, brightness, high-pass, input
inline constexpr int kSettingDelay = 4;   // as the channel delay
inline constexpr int kSettingToneHighpass = 11;
inline constexpr int kSettingToneLowpass = 12;
inline constexpr int kSettingCompressor = 13;  // as the channel compressor

// The names of a type code's values, code 0 first; count 0 for a plain number.
struct ValueNames {
  const char* const* names;
  int count;
};

// One parameter: its name in patch text and in hosts, its default, and its value names.
struct ParamLayout {
  const char* name;
  uint8_t defaultValue;
  ValueNames values;
};

// The highest value a control offers: the last named value, or kMaxParamValue.
constexpr int paramTop(const ParamLayout& p) { return p.values.count > 0 ? p.values.count - 1 : kMaxParamValue; }

namespace patch_names {
inline constexpr const char* kWaveform[] = {"Off", "TriSaw", "Pulse", "Sine", "Noise", "FmSine", "AuxIn1", "AuxIn2"};
inline constexpr const char* kOnOff[] = {"Off", "On"};
inline constexpr const char* kFilterType[] = {"Bypass", "LowPass", "BandPass", "HighPass",
                                              "Notch",  "Peak",    "LowPass4", "HighPass4"};
inline constexpr const char* kRouting[] = {"Single", "Serial", "Parallel"};
inline constexpr const char* kShaperMode[] = {"Off",     "Overdrive", "Clip",  "BitCrush", "Decimate", "LowPass",
                                              "BandPass", "HighPass", "Notch", "Peak",     "LowPass4", "HighPass4"};
inline constexpr const char* kLfoWaveform[] = {"Saw", "Triangle", "Square", "Sine", "SampleHold"};
inline constexpr const char* kPolarity[] = {"Positive", "Negative", "Bipolar"};
inline constexpr const char* kResetMode[] = {"Continue", "Phase", "Full"};
inline constexpr const char* kOrder[] = {"ShaperFirst", "DelayFirst"};
inline constexpr const char* kDetector[] = {"Off", "Peak", "Rms"};
inline constexpr const char* kStereo[] = {"Linked", "Separate"};

template <int N>
constexpr ValueNames names(const char* const (&a)[N]) {
  return ValueNames{a, N};
}
inline constexpr ValueNames kNumber{nullptr, 0};
inline constexpr ValueNames kWave = names(kWaveform);
inline constexpr ValueNames kSwitch = names(kOnOff);
inline constexpr ValueNames kFilter = names(kFilterType);
inline constexpr ValueNames kShaper = names(kShaperMode);
inline constexpr ValueNames kLfoWave = names(kLfoWaveform);
}  // namespace patch_names

// Every patch parameter, by patch byte. The units that appear twice (channel and master
// delay and compressor, voice and channel shaper) are written once.
// clang-format off
#define BW_N patch_names::kNumber
#define BW_OSC(n, wave, level)                                                                  \
  {"osc" #n ".waveform", wave, patch_names::kWave}, {"osc" #n ".ring", 0, patch_names::kSwitch}, \
  {"osc" #n ".transpose", 64, BW_N}, {"osc" #n ".detune", 64, BW_N}, {"osc" #n ".color", 64, BW_N}, \
  {"osc" #n ".level", level, BW_N}
#define BW_FILTER(n) \
  {"filter" #n ".type", 0, patch_names::kFilter}, {"filter" #n ".cutoff", 127, BW_N}, {"filter" #n ".resonance", 0, BW_N}
#define BW_ENV(n, sustain)                                                                                      \
  {"env" #n ".attack", 0, BW_N}, {"env" #n ".decay", 64, BW_N}, {"env" #n ".sustainLevel", sustain, BW_N},      \
  {"env" #n ".sustainTime", 64, BW_N}, {"env" #n ".release", 64, BW_N}, {"env" #n ".amplify", 127, BW_N}
#define BW_LFO(n)                                                                                             \
  {"lfo" #n ".waveform", 3, patch_names::kLfoWave}, {"lfo" #n ".keySync", 0, patch_names::kSwitch},          \
  {"lfo" #n ".oneShot", 0, patch_names::kSwitch}, {"lfo" #n ".rate", 64, BW_N}, {"lfo" #n ".startPhase", 0, BW_N}, \
  {"lfo" #n ".polarity", 2, patch_names::names(patch_names::kPolarity)}, {"lfo" #n ".amplify", 64, BW_N}
#define BW_SHAPER(prefix) \
  {prefix "mode", 0, patch_names::kShaper}, {prefix "drive", 32, BW_N}, {prefix "value1", 64, BW_N}, {prefix "value2", 64, BW_N}
#define BW_DELAY(prefix, left, right)                                                                       \
  {prefix "mix", 64, BW_N}, {prefix "feedback", 64, BW_N}, {prefix "timeLeft", left, BW_N},                  \
  {prefix "timeRight", right, BW_N}, {prefix "lfoRate", 0, BW_N}, {prefix "lfoDepth", 0, BW_N},             \
  {prefix "lfoPhase", 64, BW_N}
#define BW_COMP(prefix, lookahead)                                                                          \
  {prefix "detector", 0, patch_names::names(patch_names::kDetector)},                                       \
  {prefix "stereo", 0, patch_names::names(patch_names::kStereo)}, {prefix "autoGain", 1, patch_names::kSwitch}, \
  {prefix "lookahead", lookahead, BW_N}, {prefix "threshold", 90, BW_N}, {prefix "ratio", 32, BW_N},          \
  {prefix "attack", 18, BW_N}, {prefix "release", 64, BW_N}, {prefix "gain", 64, BW_N}
inline constexpr ParamLayout kPatchLayout[kPatchParams] = {
    {"pan", 64, BW_N},
    {"transpose", 64, BW_N},
    BW_OSC(1, 1, 96),
    BW_OSC(2, 0, 0),
    BW_OSC(3, 0, 0),
    BW_FILTER(1),
    BW_FILTER(2),
    {"filter.routing", 0, patch_names::names(patch_names::kRouting)},
    {"filter.balance", 64, BW_N},
    BW_SHAPER("shaper."),
    BW_ENV(1, 96),
    BW_ENV(2, 64),
    BW_LFO(1),
    BW_LFO(2),
    {"resetMode", 0, patch_names::names(patch_names::kResetMode)},
    // The channel effect chain.
    {"fx.level", 100, BW_N},
    {"fx.aux1Return", 0, BW_N},
    {"fx.aux2Return", 0, BW_N},
    {"fx.aux1Send", 0, BW_N},
    {"fx.aux2Send", 0, BW_N},
    {"fx.reverbSend", 0, BW_N},
    {"fx.delaySend", 0, BW_N},
    {"fx.order", 0, patch_names::names(patch_names::kOrder)},
    {"fx.bassBoost", 0, BW_N},
    BW_SHAPER("fx.shaper."),
    BW_DELAY("fx.delay.", 0, 0),
    BW_COMP("fx.comp.", 0),
};

// Every master setting, by byte.
inline constexpr ParamLayout kSettingsLayout[kMasterSettings] = {
    {"reverb.decay", 42, BW_N},
    {"reverb.brightness", 112, BW_N},
    {"reverb.highpass", 32, BW_N},
    {"reverb.input", 63, BW_N},
    BW_DELAY("delay.", 62, 66),
    {"tone.highpass", 0, BW_N},
    {"tone.lowpass", 127, BW_N},
    BW_COMP("comp.", 2),
};
// clang-format on
#undef BW_N
#undef BW_OSC
#undef BW_FILTER
#undef BW_ENV
#undef BW_LFO
#undef BW_SHAPER
#undef BW_COMP
#undef BW_DELAY

// Modulation sources by number; every source from 12 up reads the key.
inline constexpr const char* kModSourceNames[] = {"velocity", "cc1",  "cc2",  "cc3",  "cc4",  "cc5", "cc6",
                                                  "cc7",      "env1", "env2", "lfo1", "lfo2", "key"};
inline constexpr int kModSourceNameCount = 13;

// Each unit's first byte is where its name says, so an offset can never drift from its name.
constexpr bool layoutNameIs(const ParamLayout& p, const char* name) {
  int i = 0;
  for (; p.name[i] != 0 && name[i] != 0; ++i)
    if (p.name[i] != name[i]) return false;
  return p.name[i] == name[i];
}
static_assert(layoutNameIs(kPatchLayout[kPatchOscillators + 2 * kPatchOscillatorBytes], "osc3.waveform"));
static_assert(layoutNameIs(kPatchLayout[kPatchFilters + kPatchFilterBytes], "filter2.type"));
static_assert(layoutNameIs(kPatchLayout[kPatchRouting], "filter.routing"));
static_assert(layoutNameIs(kPatchLayout[kPatchBalance], "filter.balance"));
static_assert(layoutNameIs(kPatchLayout[kPatchShaper], "shaper.mode"));
static_assert(layoutNameIs(kPatchLayout[kPatchEnvelopes + kPatchEnvelopeBytes], "env2.attack"));
static_assert(layoutNameIs(kPatchLayout[kPatchLfos + kPatchLfoBytes], "lfo2.waveform"));
static_assert(layoutNameIs(kPatchLayout[kPatchResetMode], "resetMode"));
static_assert(layoutNameIs(kPatchLayout[kVoiceParams + kChannelOrder], "fx.order"));
static_assert(layoutNameIs(kPatchLayout[kVoiceParams + kChannelBassBoost], "fx.bassBoost"));
static_assert(layoutNameIs(kPatchLayout[kVoiceParams + kChannelShaper], "fx.shaper.mode"));
static_assert(layoutNameIs(kPatchLayout[kVoiceParams + kChannelDelay], "fx.delay.mix"));
static_assert(layoutNameIs(kPatchLayout[kVoiceParams + kChannelCompressor], "fx.comp.detector"));
static_assert(layoutNameIs(kPatchLayout[kPatchParams - 1], "fx.comp.gain"));
static_assert(layoutNameIs(kSettingsLayout[kSettingDelay], "delay.mix"));
static_assert(layoutNameIs(kSettingsLayout[kSettingToneLowpass], "tone.lowpass"));
static_assert(layoutNameIs(kSettingsLayout[kSettingCompressor], "comp.detector"));
static_assert(layoutNameIs(kSettingsLayout[kMasterSettings - 1], "comp.gain"));
