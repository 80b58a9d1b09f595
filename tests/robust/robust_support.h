// Songs of extreme but valid content, built with the image writer and played through the Player.
#pragma once
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "player/player.h"
#include "toolkit/image_loader.h"
#include "toolkit/patch_text.h"
#include "toolkit/song_writer.h"

// The largest sample magnitude the extreme songs may reach. Full scale is 1, and extreme settings
// go far beyond it on purpose: a filter at resonance 128 has no damping at all and, driven at its
// own frequency, grows like a lossless resonator by about 3e5 per second of held note; sixteen
// channels chained through the aux buses multiply their gains to about 7e5. These songs hold their
// notes for one second, so everything working as designed stays below 2^20 (120 dB above full
// scale), while a recursion that runs away grows by orders of magnitude within one block and
// passes 2^20 within milliseconds, long before it reaches infinity.
inline constexpr float kSaneBound = 1048576.0f;

struct RenderStats {
  float peak = 0.0f;       // largest finite magnitude
  uint64_t nonFinite = 0;  // NaN and infinite samples
  uint64_t firstBad = 0;   // frame of the first of them
};

inline PatchDef neutralPatch(int program) {
  PatchDef p;
  patchDefaults(p);
  p.name = std::string("P").append(std::to_string(program));
  p.programs = {program};
  return p;
}

// Index of a patch parameter by its text name; the names are the toolkit's.
inline int param(const char* name) {
  for (int i = 0; i < kPatchParams; ++i)
    if (std::string(patchParamName(i)) == name) return i;
  throw std::runtime_error(std::string("no patch parameter ") + name);
}
inline int setting(const char* name) {
  for (int i = 0; i < kMasterSettings; ++i)
    if (std::string(settingName(i)) == name) return i;
  throw std::runtime_error(std::string("no setting ") + name);
}

// Raises a parameter to 128, which only modulation reaches: controller 7 starts at 127, and an
// amount of 127 adds 125.015625 before the clamp.
inline void toTop(PatchDef& p, int index) { p.mods.push_back({7, 127, uint8_t(index)}); }

// A song in which every given channel (0-15) holds a chord spanning the keyboard from tick 0 and
// releases it after one second (128 ticks per quarter at the default 120 beats per minute).
inline SongSource chordSong(const std::vector<PatchDef>& patches, const std::vector<uint8_t>& settings,
                            const std::vector<int>& channels, const std::vector<uint8_t>& notes = {0, 36, 60, 96, 127}) {
  SongSource s;
  s.ticksPerQuarter = 128;
  s.songLength = 512;
  s.masterSettings = settings;
  std::vector<const PatchDef*> records;
  std::vector<int> table;
  for (const PatchDef& p : patches) records.push_back(&p);
  for (const PatchDef& p : patches)
    for (int program : p.programs) {
      if (int(table.size()) <= program) table.resize(size_t(program) + 1, 0);
      table[size_t(program)] = int(&p - patches.data());
    }
  s.patchBank = buildPatchBank(records, table);
  for (size_t i = 0; i < channels.size(); ++i) {
    ChannelSource& c = s.channels[channels[i]];
    c.programs = {{0, uint8_t(patches[i % patches.size()].programs[0])}};
    for (uint8_t n : notes) c.notes.push_back({0, n, 127});
    for (uint8_t n : notes) c.notes.push_back({256, n, 0});
  }
  return s;
}

// Writes the song, insists that the loader accepts it, and plays `seconds` of it in uneven chunks.
inline RenderStats playSong(const SongSource& song, double seconds, std::string* loaderError = nullptr,
                            int32_t rate = 44100) {
  static std::vector<uint8_t> image;  // the Player reads it in place
  image = songWrite(song);
  std::string error;
  RenderStats stats;
  if (!checkSongImage(image.data(), image.size(), "extreme.img", error, rate)) {
    if (loaderError) *loaderError = error;
    stats.nonFinite = ~uint64_t(0);
    return stats;
  }
  playerLoad(image.data(), rate);
  playerStart(0);
  const uint64_t frames = uint64_t(seconds * rate);
  static float buffer[2 * 1000];
  const uint32_t chunks[] = {1000, 127, 333, 1};
  uint64_t done = 0;
  for (int c = 0; done < frames; c = (c + 1) % 4) {
    uint32_t n = uint32_t(std::min<uint64_t>(chunks[c], frames - done));
    playerRender(buffer, n, 0);
    for (uint32_t i = 0; i < 2 * n; ++i) {
      float x = buffer[i];
      if (!std::isfinite(x)) {
        if (stats.nonFinite++ == 0) stats.firstBad = done + i / 2;
      } else if (std::fabs(x) > stats.peak) {
        stats.peak = std::fabs(x);
      }
    }
    done += n;
  }
  playerStop();
  return stats;
}

// Names of the engine's recursive states, delay lines and meters that hold a subnormal value.
// Arithmetic on such values is many times slower, which the engine avoids by design.
inline std::vector<std::string> subnormalStates(const EngineState& e) {
  std::vector<std::string> found;
  auto scan = [&](const std::string& name, const float* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (std::fpclassify(p[i]) == FP_SUBNORMAL) {
        found.push_back(name + "[" + std::to_string(i) + "]");
        return;
      }
  };
  auto filter = [&](const std::string& name, const Filter& f) {
    scan(name + ".low", &f.low, 1);
    scan(name + ".band", &f.band, 1);
    scan(name + ".stages", f.stages, 5);
  };
  auto dc = [&](const std::string& name, const DcBlocker& d) { scan(name, &d.x1Left, 4); };
  auto comp = [&](const std::string& name, const Compressor& c) {
    scan(name + ".envelope", &c.envelopeLeft, 4);  // both envelopes and both peaks
    scan(name + ".rmsSum", &c.rmsSumLeft, 2);
    scan(name + ".lookahead", &c.lookahead[0][0], 2 * size_t(kLookaheadFrames));
    scan(name + ".rmsHistory", &c.rmsHistory[0][0], 2 * size_t(kRmsWindow));
  };
  for (int v = 0; v < kVoices; ++v) {
    const Voice& voice = e.voices[v];
    const std::string n = "voice " + std::to_string(v);
    scan(n + ".gain", &voice.gain, 1);
    for (int o = 0; o < 3; ++o) scan(n + ".noise", &voice.oscillators[o].noiseLow, 2);
    for (int f = 0; f < 2; ++f) filter(n + ".filter" + std::to_string(f + 1), voice.filters[f]);
    for (int k = 0; k < 2; ++k) scan(n + ".envelope.level", &voice.envelopes[k].level, 1);
    filter(n + ".shaper.filter", voice.shaper.filterLeft);
    scan(n + ".shaper.held", &voice.shaper.heldLeft, 1);
    dc(n + ".dcBlocker", voice.dcBlocker);
  }
  for (int c = 0; c < kChannels; ++c) {
    const ChannelEffects& ch = e.channels[c];
    const std::string n = "channel " + std::to_string(c + 1);
    dc(n + ".inputDcBlocker", ch.inputDcBlocker);
    dc(n + ".outputDcBlocker", ch.outputDcBlocker);
    scan(n + ".bassShelf", &ch.bassShelf.x1Left, 8);
    filter(n + ".shaper.left", ch.shaper.filterLeft);
    filter(n + ".shaper.right", ch.shaper.filterRight);
    scan(n + ".shaper.held", &ch.shaper.heldLeft, 2);
    comp(n + ".compressor", ch.compressor);
    scan(n + ".delayLines", &e.channelDelayLines[c][0][0], 2 * size_t(kChannelDelayLength));
    scan(n + ".level", e.channelLevels[c], 2);
  }
  scan("reverb.combState", e.master.reverb.combState, 8);
  scan("reverb.highpassState", e.master.reverb.highpassState, 2);
  scan("reverb.lines", e.master.reverb.lines, size_t(kReverbTotal));
  scan("masterDelayLines", &e.masterDelayLines[0][0], 2 * size_t(kMasterDelayLength));
  dc("masterDcBlocker", e.master.dcBlocker);
  comp("masterCompressor", e.master.compressor);
  scan("toneFilter.highpass", &e.master.toneFilter.highpassLeft, 2);
  scan("toneFilter.lowpass", &e.master.toneFilter.lowpassLeft, 2);
  scan("masterBus", e.masterBus, 2 * size_t(kMaxBlock));
  scan("masterLevel", e.masterLevel, 2);
  return found;
}
