// The synthesizer as a plugin (LV2, CLAP, VST3 from one source): MIDI in, stereo out, every patch parameter, banks as programs and state.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "DistrhoPlugin.hpp"
#include "plugin/bank.h"
#include "plugin/editor_link.h"
#include "plugin/format_link.h"
#include "plugin/plugin_params.h"
#include "synth/engine.h"
#include "synth/patch_bank.h"
#include "synth/speech/speech_voice.h"
#include "toolkit/patch_text.h"

extern const uint8_t kGeneralPatches[];
extern const uint32_t kGeneralPatchesSize;
extern const uint8_t kShippedImage[];
extern const uint32_t kShippedImageSize;

START_NAMESPACE_DISTRHO

namespace {

constexpr int32_t kMaxRate = 96468;  // the engine's 280-frame blocks hold at most this rate
constexpr uint32_t kStreamBytes = 4096;
constexpr uint8_t kStreamEnd = 0xFD;
constexpr int kDrumChannel = 9;      // MIDI channel 10
constexpr int kSingingChannel = 15;  // MIDI channel 16
constexpr int64_t kSampleHoldSeed = 0;  // as an offline render seeds the sample-and-hold LFOs
constexpr int kRetiredSlots = 16;
constexpr auto kWatchPeriod = std::chrono::milliseconds(250);
constexpr uint32_t kEditSlots = 32;
constexpr uint32_t kSettingsEdit = ~0u;  // an edit's offset that means the master settings

enum StateIndex : uint32_t { StateBank = 0, StatePatches = 1, StateCount = 2 };
enum ProgramIndex : uint32_t { ProgramGeneral = 0, ProgramShipped = 1, ProgramCount = 2 };
const char* const kProgramNames[ProgramCount] = {"General MIDI", "Brackwater"};

// A bank with an engine started on it: prepared off the audio thread and handed over whole, so
// the audio thread never clears an engine.
// A spare engine, started on the same bank, serves a system reset; the watcher starts a new
// spare after each one.
// In-place edits of the bank count up, and a spare started before the latest one is not taken.
struct Sound {
  std::unique_ptr<Bank> bank;
  std::unique_ptr<EngineState> engine;
  std::unique_ptr<EngineState> spare;
  std::atomic<uint32_t> edits{0};     // in-place edits of the bank so far (made by the audio thread)
  std::atomic<int64_t> spareFor{-1};  // the edit count the ready spare was started at; -1: none ready
};

// Bytes of a playing bank to be changed in place by the audio thread between blocks: the used
// part of a patch record (parameters, voice limit, modulation entries) or the master settings.
struct BankEdit {
  const Sound* sound;  // the sound it was made for: an edit of another is dropped
  uint32_t offset;     // into the bank's bytes, or kSettingsEdit
  uint32_t size;
  uint8_t bytes[kBankRecordRoom];
};

// Where the host gives no log of its own.
void stderrLine(const std::string& text) {
  std::fprintf(stderr, "brackwater: %s\n", text.c_str());
  std::fflush(stderr);
}

uint8_t loadByte(const uint8_t& b) { return std::atomic_ref<const uint8_t>(b).load(std::memory_order_relaxed); }
void storeByte(uint8_t& b, uint8_t v) { std::atomic_ref<uint8_t>(b).store(v, std::memory_order_relaxed); }

// What tells a file's contents changed: its modification time and its size, or -1 when it
// cannot be read.
int64_t modifiedTime(const std::string& path) {
  std::error_code error;
  if (path.empty()) return -1;
  const auto when = std::filesystem::last_write_time(path, error);
  if (error) return -1;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return -1;
  return int64_t(when.time_since_epoch().count()) ^ (int64_t(size) << 40);
}

}  // namespace

class BrackwaterPlugin : public Plugin {
 public:
  BrackwaterPlugin() : Plugin(kParamCount, ProgramCount, StateCount) {
    formatLink_ = creatingLink() ? creatingLink() : &ownLink_;
    for (auto& p : pending_) p.store(-1, std::memory_order_relaxed);
    for (auto& r : retired_) r.store(nullptr, std::memory_order_relaxed);
    if (isDummyInstance()) return;
    setRate(getSampleRate());
    std::string error;
    Sound* sound = prepare(builtInBank(ProgramGeneral, error), error);
    if (!sound) {
      logLine(error);
      return;
    }
    live_ = sound;
    resetMidiInput(*sound->bank);
    published_.store(sound, std::memory_order_release);
    showAll(*sound->bank);
    for (auto& c : formatLink_->changed) c.store(false, std::memory_order_relaxed);  // the host reads the defaults
    watcher_ = std::thread([this] { watch(); });
  }

  ~BrackwaterPlugin() override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    collectRetired();
    delete pending_sound_.exchange(nullptr);
    delete live_;
  }

  // For the editor in the same process.
  EditorLink& editorLink() { return link_; }
  FormatLink& formatLink() { return *formatLink_; }
  std::string bankText() const { return getState("patches").buffer(); }
  std::string bankPath() const { return getState("bank").buffer(); }
  float parameterValue(uint32_t index) const { return getParameterValue(index); }

 protected:
  const char* getLabel() const override { return "brackwater"; }
  const char* getDescription() const override {
    return "16 channels, 64 voices, per-channel effects, master reverb, delay and compressor, and a voice that "
           "sings the lyric on channel 16.";
  }
  const char* getMaker() const override { return "Brackwater"; }
  const char* getLicense() const override { return "ISC"; }
  uint32_t getVersion() const override { return d_version(1, 0, 0); }
  int64_t getUniqueId() const override { return d_cconst('B', 'w', 'S', 'y'); }

  void initAudioPort(bool input, uint32_t index, AudioPort& port) override {
    port.groupId = kPortGroupStereo;
    Plugin::initAudioPort(input, index, port);
  }

  void initParameter(uint32_t index, Parameter& parameter) override {
    const ParamInfo info = paramInfo(index);
    parameter.hints = kParameterIsAutomatable | kParameterIsInteger;
    if (info.values.count == 2) parameter.hints |= kParameterIsBoolean;
    parameter.name = info.name;
    parameter.symbol = paramSymbol(index).c_str();
    // Each default is the built-in bank's value, so a host that starts every control at its
    // default changes nothing.
    parameter.ranges = ParameterRanges(float(builtInValues()[index]), float(info.low), float(info.high));
    if (info.values.count > 0) {
      auto* values = new ParameterEnumerationValue[size_t(info.values.count)];
      for (int i = 0; i < info.values.count; ++i) values[i] = ParameterEnumerationValue(float(i), info.values.names[i]);
      parameter.enumValues.count = uint32_t(info.values.count);
      parameter.enumValues.restrictedMode = true;
      parameter.enumValues.values = values;
    }
  }

  void initProgramName(uint32_t index, String& name) override { name = kProgramNames[index]; }

  void initState(uint32_t index, State& state) override {
    if (index == StateBank) {
      state.hints = kStateIsFilenamePath;
      state.key = "bank";
      state.label = "Bank";
      state.description = "A song image (its patches, master settings and lyrics) or a patch text file.";
    } else {
      state.hints = kStateIsOnlyForDSP;
      state.key = "patches";
      state.label = "Patches";
    }
  }

  // ---- parameters: set from any thread, taken into the bank by the audio thread ----

  float getParameterValue(uint32_t index) const override {
    if (index >= kParamCount) return 0.0f;
    const int32_t waiting = pending_[index].load(std::memory_order_acquire);
    return float(waiting >= 0 ? waiting : shown_[index].load(std::memory_order_relaxed));
  }

  void setParameterValue(uint32_t index, float value) override {
    if (index >= kParamCount || !(value == value)) return;
    // A change the entry passes to run with its frame is applied there.
    if (TimedBlock* block = processingBlock(*formatLink_); block && claimTimed(*block, index, value)) return;
    pending_[index].store(paramValue(index, value), std::memory_order_release);
    anyPending_.store(true, std::memory_order_release);
    if (!active_.load(std::memory_order_acquire)) takeChanges();
  }

  // ---- programs: whole banks ----

  void loadProgram(uint32_t index) override {
    std::string error;
    std::unique_ptr<Bank> bank = builtInBank(index, error);
    if (!bank) return logLine(error);
    handOver(std::move(bank));
  }

  // ---- state: the bank file's path and the whole bank as patch text ----

  String getState(const char* key) const override {
    std::lock_guard<std::mutex> hold(mutex_);
    const Sound* sound = current();
    if (!sound) return String();
    const Bank& bank = *sound->bank;
    if (std::strcmp(key, "bank") == 0) return String(bank.path.c_str());
    if (std::strcmp(key, "patches") != 0) return String();
    std::vector<uint8_t> bytes, settings;
    bankAsSeen(*sound, bytes, settings);
    return String(bankPatchText(bank, bytes, settings).c_str());
  }

  void setState(const char* key, const char* value) override {
    std::string error;
    if (std::strcmp(key, "bank") == 0) {
      const std::string path = value;
      // State saved with no bank file holds an empty path, which a host may hand back resolved
      // against its own state file: both mean the built-in bank.
      const bool none = path.empty() || (path.size() > 4 && path.compare(path.size() - 4, 4, ".ttl") == 0);
      std::unique_ptr<Bank> bank = none ? builtInBank(ProgramGeneral, error) : loadFile(path, error);
      if (!bank) return logLine(error + "; the bank in use is kept");
      {
        // The bank in use named again, with the same bytes (a host restoring its whole state
        // for an undo or a preset names the bank before its patches, perhaps as the copy it
        // keeps beside its saved state): its patches take the file's values in place and
        // sounding notes go on, as they do for the patches after. The path is the one named.
        std::lock_guard<std::mutex> hold(mutex_);
        const Sound* sound = current();
        if (sound && sound->bank->source == bank->source && sound->bank->path.empty() == bank->path.empty() &&
            editInPlace(*sound, *bank)) {
          if (sound->bank->path != bank->path) {
            sound->bank->path = bank->path;
            watchedTime_ = modifiedTime(bank->path);
            link_.bankGeneration.fetch_add(1, std::memory_order_release);
          }
          return;
        }
      }
      handOver(std::move(bank));
    } else if (std::strcmp(key, "patches") == 0) {
      if (value[0] == 0) return;
      // The edited sounds of a saved bank: its patches, settings and drum program, with the
      // lyrics and the path of the bank in use.
      auto bank = std::make_unique<Bank>();
      SongText text;
      if (!parseSongText(value, "saved patches", text, error) || !bankFromText(text, *bank, error))
        return logLine(error + "; the bank in use is kept");
      {
        std::lock_guard<std::mutex> hold(mutex_);
        if (const Sound* sound = current()) {
          // The same patches at the same programs (an edit of their values or modulation
          // entries): changed in place, and sounding notes go on.
          if (editInPlace(*sound, *bank)) return;
          const Bank& old = *sound->bank;
          bank->path = old.path;
          bank->image = old.image;
          bank->source = old.source;
          // Slots pointing into the old image point into the copy; the others (the default
          // lyric) stay.
          const char* base = reinterpret_cast<const char*>(old.image.data());
          for (int i = 0; i < kBankLyricSlots; ++i) {
            const char* slot = old.lyricSlots[i];
            const bool inside = !old.image.empty() && !std::less<const char*>()(slot, base) &&
                                std::less<const char*>()(slot, base + old.image.size());
            bank->lyricSlots[i] = inside ? reinterpret_cast<const char*>(bank->image.data()) + (slot - base) : slot;
          }
        }
      }
      handOver(std::move(bank), false);
    }
  }

  // ---- audio ----

  void activate() override {
    active_.store(true, std::memory_order_release);
    takeChanges();
  }

  void deactivate() override { active_.store(false, std::memory_order_release); }

  void sampleRateChanged(double newRate) override {
    setRate(newRate);
    if (!live_) return;
    restartEngine(*live_);
    live_->spareFor.store(-1, std::memory_order_release);
    prepareSpare(*live_);
  }

  // A rate the engine cannot render leaves the instrument silent.
  void setRate(double rate) {
    rate_ = 0;
    if (!(rate >= 1 && rate <= kMaxRate) || rate != std::floor(rate)) {
      char line[120];
      std::snprintf(line, sizeof line, "cannot run at %g Hz (whole rates from 1 to %d Hz only)", rate, int(kMaxRate));
      logLine(line);
      return;
    }
    rate_ = int32_t(rate);
  }

  // Renders up to each event's frame, then hands that frame's MIDI messages to the engine as one
  // stream; a block without events is one render. Parameter changes (and MIDI messages carried
  // as parameters) that the format's entry gives with their frames take effect at them, before
  // the MIDI messages of the same frame.
  void run(const float**, float** outputs, uint32_t frames, const MidiEvent* events, uint32_t eventCount) override {
    const auto started = std::chrono::steady_clock::now();
    takeChanges();
    if (!live_ || rateRefused()) {
      std::memset(outputs[0], 0, sizeof(float) * frames);
      std::memset(outputs[1], 0, sizeof(float) * frames);
      tellFramework();
      return;
    }
    const TimedBlock* block = processingBlock(*formatLink_);
    const TimedParam* timed = block ? block->timed : nullptr;
    const uint32_t timedCount = block ? block->count : 0;
    uint32_t position = 0;
    auto at = [&](uint32_t frame) { return frame < position ? position : frame > frames ? frames : frame; };
    for (uint32_t i = 0, k = 0; i < eventCount || k < timedCount;) {
      if (k < timedCount && timed[k].echo) {
        ++k;
        continue;
      }
      const bool param = k < timedCount && (i >= eventCount || timed[k].frame <= events[i].frame);
      const uint32_t frame = at(param ? timed[k].frame : events[i].frame);
      if (frame > position) {
        flushStream();
        render(outputs, position, frame - position);
        position = frame;
      }
      if (param) {
        const TimedParam& t = timed[k++];
        if (t.midiSize > 0) {
          addMidi(t.midi, t.midiSize);
          continue;
        }
        // MIDI messages before it at this frame reach the engine before the patch changes.
        if (t.index < kParamFirstChannelProgram) flushStream();
        applyParameter(t.index, uint8_t(paramValue(t.index, t.value)));
      } else {
        const MidiEvent& ev = events[i++];
        addMidi(ev.size > MidiEvent::kDataSize ? ev.dataExt : ev.data, ev.size);
      }
    }
    flushStream();
    render(outputs, position, frames - position);
    showMeters(frames, started);
    tellFramework();
  }

 private:
  // One line for the host's log (its standard error where it offers no log); never called on
  // the audio thread.
  void logLine(const std::string& text, bool note = false) const {
    if (formatLink_ && formatLink_->log) return formatLink_->log(formatLink_->logContext, ("brackwater: " + text).c_str(), note);
    stderrLine(text);
  }

  // ---- parameters with their frames, and telling the host ----

  static int32_t paramValue(uint32_t index, float value) {
    const ParamInfo info = paramInfo(index);
    return int32_t(std::lrint(std::fmin(std::fmax(value, float(info.low)), float(info.high))));
  }

  // Whether the change is one of the block's timed ones (which the framework passes on before
  // the block, without its frame): run applies it at its frame.
  static bool claimTimed(TimedBlock& block, uint32_t index, float value) {
    for (uint32_t k = 0; k < block.count; ++k) {
      TimedParam& t = block.timed[k];
      if (t.claimed || t.midiSize > 0 || t.index != index || paramValue(index, t.value) != paramValue(index, value))
        continue;
      t.claimed = true;
      return true;
    }
    return false;
  }

  // Where no entry tells the host of the instrument's own changes, the framework is asked to
  // (its VST3 and LV2 wrappers pass them on as they can), on the audio thread.
  void tellFramework() {
    if (formatLink_->entryTells) return;
    for (uint32_t i = 0; i < kParamCount; ++i)
      if (formatLink_->changed[i].exchange(false, std::memory_order_acq_rel))
        requestParameterValueChange(i, float(shown_[i].load(std::memory_order_relaxed)));
  }

  // ---- the MIDI input: every message the engine hears passes here ----

  // Adds one MIDI message to the frame's stream. Only whole channel messages go in, each with
  // its status byte; system reset starts the engine afresh on the bank; other system messages
  // (clock, sense, exclusive) carry nothing for the synthesizer.
  // Incoming MIDI is treated as the converter treats a MIDI file, so that what a host plays
  // and what the built song renders agree: a note let go while its channel's sustain pedal is
  // down is held until the pedal comes up (or the note is struck again), and with a bank whose
  // patch text maps controllers, controllers reach the engine as the song's 1 to 7, keeping
  // their values through program changes.
  void addMidi(const uint8_t* msg, uint32_t size) {
    if (size == 0 || msg[0] < 0x80) return;
    const uint8_t status = msg[0];
    if (status == 0xFF) {
      flushStream();
      resetEngine(*live_);
      return;
    }
    if (status >= 0xF0) return;
    const int kind = status >> 4, ch = status & 0x0F;
    const uint32_t dataBytes = (kind == 0xC || kind == 0xD) ? 1 : 2;
    if (size < 1 + dataBytes) return;
    for (uint32_t i = 1; i <= dataBytes; ++i)
      if (msg[i] >= 0x80) return;
    const Bank& bank = *live_->bank;
    const bool noteOff = kind == 0x8 || (kind == 0x9 && msg[2] == 0);
    if (kind == 0x8 || kind == 0x9) {
      const int note = msg[1];
      if (noteOff && pedalDown_[ch]) {
        ++held_[ch][note];
        return;
      }
      if (!noteOff) releaseHeld(ch, note);
    } else if (kind == 0xB) {
      const int number = msg[1];
      if (number == 64) {
        const bool down = msg[2] >= 64;
        if (pedalDown_[ch] && !down) releaseHeld(ch, -1);
        pedalDown_[ch] = down;
        return;
      }
      if (number >= 123) std::fill(held_[ch], held_[ch] + 128, uint8_t(0));  // all notes off
      if (bank.controllersMapped && number < 120) {
        // On channel 16, controllers 4 and 5 steer the singing voice: only 4 and 5 reach them,
        // whatever the map says.
        const bool lyricControl = ch == kSingingChannel && (number == 4 || number == 5);
        int to = lyricControl ? number : bank.controllerTo[number];
        if (ch == kSingingChannel && (to == 4 || to == 5) && !lyricControl) to = 0;
        if (to == 0) return;
        const uint8_t value = !lyricControl && bank.controllerFlip[number] ? uint8_t(127 - msg[2]) : msg[2];
        controllerValue_[ch][to] = int16_t(value);
        put(status, uint8_t(to), value, 2);
        return;
      }
    }
    uint8_t first = msg[1];
    // The bank's drum channel plays its kit whatever program it is asked for.
    if (kind == 0xC && ch == kDrumChannel && bank.drumsProgram >= 0) first = uint8_t(bank.drumsProgram);
    put(status, first, dataBytes == 2 ? msg[2] : 0, dataBytes);
    // A program change sets the engine's controllers 1 to 6 to 0: mapped ones get their values back.
    if (kind == 0xC && bank.controllersMapped)
      for (int k = 1; k <= 6; ++k)
        if (controllerValue_[ch][k] >= 0 && !(ch == kSingingChannel && (k == 4 || k == 5)))
          put(uint8_t(0xB0 | ch), uint8_t(k), uint8_t(controllerValue_[ch][k]), 2);
  }

  void put(uint8_t status, uint8_t first, uint8_t second, uint32_t dataBytes) {
    if (streamLength_ + 1 + dataBytes + 1 > kStreamBytes) flushStream();
    uint8_t* out = stream_ + streamLength_;
    out[0] = status;
    out[1] = first;
    if (dataBytes == 2) out[2] = second;
    streamLength_ += 1 + dataBytes;
  }

  // The note-offs the pedal held on a channel: of one note (when it is struck again), or all.
  void releaseHeld(int ch, int only) {
    for (int n = 0; n < 128; ++n) {
      if (only >= 0 && n != only) continue;
      for (; held_[ch][n] > 0; --held_[ch][n]) put(uint8_t(0x80 | ch), uint8_t(n), 0, 2);
    }
  }

  // The MIDI input's own state, fresh with every start of the engine: pedals up, nothing held,
  // mapped controllers at the bank's starts (which the engine is sent, as a song starts them).
  void resetMidiInput(const Bank& bank) {
    std::fill(&held_[0][0], &held_[0][0] + 16 * 128, uint8_t(0));
    std::fill(pedalDown_, pedalDown_ + 16, false);
    for (int c = 0; c < 16; ++c)
      for (int k = 0; k < 8; ++k) controllerValue_[c][k] = int16_t(bank.controllersMapped ? bank.controllerStart[k] : -1);
    if (!bank.controllersMapped) return;
    for (int c = 0; c < 16; ++c)
      for (int k = 1; k <= 7; ++k)
        if (controllerValue_[c][k] >= 0 && !(c == kSingingChannel && (k == 4 || k == 5)))
          put(uint8_t(0xB0 | c), uint8_t(k), uint8_t(controllerValue_[c][k]), 2);
  }

  void flushStream() {
    if (streamLength_ == 0) return;
    stream_[streamLength_] = kStreamEnd;
    engineProcessEvents(*live_->engine, stream_);
    streamLength_ = 0;
  }

  void render(float** outputs, uint32_t from, uint32_t frames) {
    if (frames == 0) return;
    engineRender(*live_->engine, outputs[0] + from, int32_t(frames), outputs[1] + from, 0);
  }

  bool rateRefused() const { return !(rate_ >= 1 && rate_ <= kMaxRate); }

  // The editor's meters: the engine's levels and voices, and the block's render time over its
  // real time (smoothed over about a tenth of a second at 48 kHz in 128-frame blocks).
  void showMeters(uint32_t frames, std::chrono::steady_clock::time_point started) {
    EditorMeters& m = link_.meters;
    EngineState& engine = *live_->engine;
    float left = 0, right = 0;
    for (int c = 0; c < kMeterChannels; ++c) {
      engineGetChannelLevel(engine, c, left, right);
      m.channel[c][0].store(left, std::memory_order_relaxed);
      m.channel[c][1].store(right, std::memory_order_relaxed);
    }
    engineGetMasterLevel(engine, left, right);
    m.master[0].store(left, std::memory_order_relaxed);
    m.master[1].store(right, std::memory_order_relaxed);
    int32_t voices[kMeterChannels + 1];
    engineGetVoiceCounts(engine, voices);
    for (int c = 0; c <= kMeterChannels; ++c) m.voices[c].store(voices[c], std::memory_order_relaxed);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double share = frames > 0 ? took * double(rate_) / double(frames) : 0.0;
    const float before = m.renderShare.load(std::memory_order_relaxed);
    m.renderShare.store(before + 0.03f * (float(share) - before), std::memory_order_relaxed);
  }

  // ---- banks and engines ----

  static void startEngine(EngineState& engine, const Bank& bank, int32_t rate, const uint8_t* settings = nullptr) {
    engineInit(engine, bank.bytes.data(), rate, kSampleHoldSeed);
    engineLoadSettings(engine, settings ? settings : bank.settings.data());
    speechSetLyrics(engineSpeechState(engine), bank.lyricSlots);
    if (bank.drumsProgram >= 0) {
      const uint8_t drums[3] = {uint8_t(0xC0 + kDrumChannel), uint8_t(bank.drumsProgram), kStreamEnd};
      engineProcessEvents(engine, drums);
    }
  }

  // A system reset: the spare engine when it is ready and started on the bank as it is now (a
  // pointer swap), else a fresh start here (two resets within the watcher's period, or one
  // soon after an in-place edit).
  void resetEngine(Sound& sound) {
    streamLength_ = 0;
    if (sound.spare && sound.spareFor.load(std::memory_order_acquire) == int64_t(sound.edits.load(std::memory_order_relaxed))) {
      std::swap(sound.engine, sound.spare);
      sound.spareFor.store(-1, std::memory_order_release);
      // The master settings as edited since the spare was started.
      engineLoadSettings(*sound.engine, sound.bank->settings.data());
      resetMidiInput(*sound.bank);
      return;
    }
    restartEngine(sound);
  }

  void restartEngine(Sound& sound) {
    streamLength_ = 0;
    if (!rateRefused()) startEngine(*sound.engine, *sound.bank, rate_);
    resetMidiInput(*sound.bank);
  }

  Sound* prepare(std::unique_ptr<Bank> bank, std::string& error) const {
    if (!bank) return nullptr;
    auto sound = std::make_unique<Sound>();
    sound->engine.reset(new (std::nothrow) EngineState);
    if (!sound->engine) {
      error = "out of memory for the engine";
      return nullptr;
    }
    sound->bank = std::move(bank);
    if (!rateRefused()) startEngine(*sound->engine, *sound->bank, rate_);
    sound->spare.reset(new (std::nothrow) EngineState);
    prepareSpare(*sound);
    return sound.release();
  }

  // Off the audio thread: starts the spare engine when the audio thread has used it up or has
  // edited the bank in place since it was started. The audio thread takes it only while the
  // edit count it was started at is the bank's, so a start that read bytes being edited is
  // never heard.
  void prepareSpare(Sound& sound) const {
    if (!sound.spare || rateRefused()) return;
    const uint32_t edits = sound.edits.load(std::memory_order_acquire);
    if (sound.spareFor.load(std::memory_order_acquire) == int64_t(edits)) return;
    sound.spareFor.store(-1, std::memory_order_release);
    // The audio thread may be editing the settings: a copy, byte by byte.
    std::vector<uint8_t> settings(sound.bank->settings.size());
    for (size_t i = 0; i < settings.size(); ++i) settings[i] = loadByte(sound.bank->settings[i]);
    startEngine(*sound.spare, *sound.bank, rate_, settings.data());
    sound.spareFor.store(int64_t(edits), std::memory_order_release);
  }

  // The bank's bytes and settings as the host should see them (mutex_ held): copied byte by
  // byte, as the audio thread may be editing them, with the in-place edits it has not taken
  // yet. Edits before the first waiting one were whole before the copy began.
  void bankAsSeen(const Sound& sound, std::vector<uint8_t>& bytes, std::vector<uint8_t>& settings) const {
    const uint32_t first = editTail_.load(std::memory_order_acquire), end = editHead_.load(std::memory_order_relaxed);
    const Bank& bank = *sound.bank;
    bytes.resize(bank.bytes.size());
    settings.resize(bank.settings.size());
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = loadByte(bank.bytes[i]);
    for (size_t i = 0; i < settings.size(); ++i) settings[i] = loadByte(bank.settings[i]);
    for (uint32_t k = first; k != end; ++k) {
      const BankEdit& e = edits_[k % kEditSlots];
      if (e.sound != &sound) continue;
      std::copy(e.bytes, e.bytes + e.size, e.offset == kSettingsEdit ? settings.data() : bytes.data() + e.offset);
    }
  }

  // A bank of the same patches at the same programs, with the same drum program and
  // controllers, as the one in use differs from it only in bytes the engine reads in place: the
  // records and settings that differ are handed to the audio thread (mutex_ held). False when
  // the banks differ in more, or when too many edits are waiting: the bank is then started
  // afresh.
  bool editInPlace(const Sound& sound, const Bank& fresh) {
    const Bank& old = *sound.bank;
    const size_t table = 4 * size_t(kBankPrograms);
    if (fresh.names != old.names || fresh.recordOffsets != old.recordOffsets || fresh.bytes.size() != old.bytes.size() ||
        !std::equal(fresh.bytes.begin(), fresh.bytes.begin() + ptrdiff_t(table), old.bytes.begin()) ||
        fresh.drumsProgram != old.drumsProgram || fresh.controllersMapped != old.controllersMapped ||
        !std::equal(std::begin(fresh.controllerTo), std::end(fresh.controllerTo), old.controllerTo) ||
        !std::equal(std::begin(fresh.controllerFlip), std::end(fresh.controllerFlip), old.controllerFlip) ||
        !std::equal(std::begin(fresh.controllerStart), std::end(fresh.controllerStart), old.controllerStart) ||
        fresh.settings.size() != old.settings.size() || fresh.settings.size() < size_t(kMasterSettings))
      return false;
    std::vector<uint8_t> bytes, settings;
    bankAsSeen(sound, bytes, settings);
    if (!std::equal(fresh.settings.begin() + kMasterSettings, fresh.settings.end(), settings.begin() + kMasterSettings))
      return false;
    std::vector<uint32_t> records;
    for (uint32_t at : fresh.recordOffsets) {
      const size_t used = size_t(kPatchModEntries) + size_t(kModEntryBytes) * fresh.bytes[at + kPatchModCount];
      if (!std::equal(fresh.bytes.begin() + at, fresh.bytes.begin() + ptrdiff_t(at + used), bytes.begin() + at))
        records.push_back(at);
    }
    const bool settingsEdited = !std::equal(fresh.settings.begin(), fresh.settings.begin() + kMasterSettings, settings.begin());
    const uint32_t count = uint32_t(records.size()) + (settingsEdited ? 1 : 0);
    uint32_t head = editHead_.load(std::memory_order_relaxed);
    if (count > kEditSlots - (head - editTail_.load(std::memory_order_acquire))) return false;
    if (count == 0) return true;
    auto add = [&](uint32_t offset, const uint8_t* from, size_t size) {
      BankEdit& e = edits_[head++ % kEditSlots];
      e.sound = &sound;
      e.offset = offset;
      e.size = uint32_t(size);
      std::copy(from, from + size, e.bytes);
    };
    for (uint32_t at : records)
      add(at, fresh.bytes.data() + at, size_t(kPatchModEntries) + size_t(kModEntryBytes) * fresh.bytes[at + kPatchModCount]);
    if (settingsEdited) add(kSettingsEdit, fresh.settings.data(), size_t(kMasterSettings));
    editHead_.store(head, std::memory_order_release);
    link_.bankGeneration.fetch_add(1, std::memory_order_release);
    if (!active_.load(std::memory_order_acquire)) takeChanges();
    return true;
  }

  // On the audio thread: the waiting in-place edits of the sound playing, between blocks.
  void takeEdits() {
    const uint32_t end = editHead_.load(std::memory_order_acquire);
    uint32_t k = editTail_.load(std::memory_order_relaxed);
    if (k == end) return;
    bool any = false;
    for (; k != end; ++k) {
      const BankEdit& e = edits_[k % kEditSlots];
      if (!live_ || e.sound != live_) continue;
      Bank& bank = *live_->bank;
      EngineState& engine = *live_->engine;
      if (e.offset == kSettingsEdit) {
        for (uint32_t i = 0; i < e.size; ++i) storeByte(bank.settings[i], e.bytes[i]);
        if (!rateRefused()) engineLoadSettings(engine, bank.settings.data());
      } else {
        uint8_t* record = bank.bytes.data() + e.offset;
        for (uint32_t i = 0; i < e.size; ++i) storeByte(record[i], e.bytes[i]);
        if (!rateRefused()) enginePatchEdited(engine, record);
      }
      live_->edits.fetch_add(1, std::memory_order_acq_rel);
      any = true;
    }
    editTail_.store(end, std::memory_order_release);
    if (any) showAll(*live_->bank);
  }

  static std::unique_ptr<Bank> builtInBank(uint32_t program, std::string& error) {
    auto bank = std::make_unique<Bank>();
    const bool shipped = program == ProgramShipped;
    const uint8_t* data = shipped ? kShippedImage : kGeneralPatches;
    const uint32_t size = shipped ? kShippedImageSize : kGeneralPatchesSize;
    bank->source.assign(data, data + size);
    if (!bankFromBytes(bank->source, kProgramNames[program < ProgramCount ? program : 0], *bank, error)) return nullptr;
    bank->path.clear();
    return bank;
  }

  // Every parameter's value with the built-in bank chosen, for program 0.
  static const std::vector<uint8_t>& builtInValues() {
    static const std::vector<uint8_t> values = [] {
      std::vector<uint8_t> v(kParamCount);
      std::string error;
      std::unique_ptr<Bank> bank = builtInBank(ProgramGeneral, error);
      for (uint32_t i = 0; i < kParamCount; ++i) v[i] = paramInfo(i).defaultValue;
      if (!bank) return v;
      const uint8_t* record = bank->bytes.data() + bank->recordOffsets[size_t(bankRecordOf(*bank, 0))];
      v[kParamEditProgram] = 0;
      for (int i = 0; i < kPatchParams; ++i) v[kParamFirstPatch + uint32_t(i)] = record[i];
      v[kParamVoices] = record[kPatchVoiceLimit];
      for (int i = 0; i < kMasterSettings; ++i) v[kParamFirstSetting + uint32_t(i)] = bank->settings[size_t(i)];
      return v;
    }();
    return values;
  }

  static std::unique_ptr<Bank> loadFile(const std::string& path, std::string& error) {
    auto bank = std::make_unique<Bank>();
    try {
      if (!bankLoad(path, *bank, error)) return nullptr;
    } catch (const std::bad_alloc&) {
      error = path + ": out of memory";
      return nullptr;
    }
    return bank;
  }

  // Starts an engine on the bank here, off the audio thread, and hands both to it; the
  // parameters show the new bank at once.
  void handOver(std::unique_ptr<Bank> bank, bool restartWatch = true) {
    std::string error;
    std::lock_guard<std::mutex> hold(mutex_);
    if (restartWatch) watchedTime_ = modifiedTime(bank->path);
    Sound* sound = prepare(std::move(bank), error);
    if (!sound) return logLine(error);
    showAll(*sound->bank);
    delete pending_sound_.exchange(sound, std::memory_order_acq_rel);
    link_.bankGeneration.fetch_add(1, std::memory_order_release);
    if (!active_.load(std::memory_order_acquire)) takeChanges();
  }

  // The sound the host's reads should see: the one waiting to be taken, else the one playing.
  const Sound* current() const {
    const Sound* waiting = pending_sound_.load(std::memory_order_acquire);
    return waiting ? waiting : published_.load(std::memory_order_acquire);
  }

  // On the audio thread (or while inactive): takes a handed-over sound, then every parameter
  // change in index order, edit.program first.
  void takeChanges() {
    if (Sound* fresh = pending_sound_.exchange(nullptr, std::memory_order_acq_rel)) {
      Sound* old = live_;
      live_ = fresh;
      streamLength_ = 0;
      resetMidiInput(*live_->bank);
      published_.store(fresh, std::memory_order_release);
      if (old) retire(old);
      showAll(*live_->bank);
    }
    takeEdits();
    if (!anyPending_.exchange(false, std::memory_order_acq_rel) || !live_) return;
    for (uint32_t i = 0; i < kParamCount; ++i) {
      const int32_t v = pending_[i].exchange(-1, std::memory_order_acq_rel);
      if (v >= 0) applyParameter(i, uint8_t(v));
    }
  }

  void applyParameter(uint32_t index, uint8_t v) {
    Bank& bank = *live_->bank;
    EngineState& engine = *live_->engine;
    if (index == kParamEditProgram) {
      editProgram_.store(v, std::memory_order_relaxed);
      shown_[index].store(v, std::memory_order_relaxed);
      showAll(bank);
      return;
    }
    shown_[index].store(v, std::memory_order_relaxed);
    if (index >= kParamFirstChannelProgram) {
      // As a program change on the channel, at the parameter's frame.
      const uint8_t change[2] = {uint8_t(0xC0 | (index - kParamFirstChannelProgram)), v};
      addMidi(change, 2);
      return;
    }
    if (index >= kParamFirstSetting) {
      storeByte(bank.settings[index - kParamFirstSetting], v);
      engineLoadSettings(engine, bank.settings.data());
      return;
    }
    uint8_t* record = bank.bytes.data() + bank.recordOffsets[size_t(bankRecordOf(bank, editProgram_.load()))];
    storeByte(record[index == kParamVoices ? kPatchVoiceLimit : index - kParamFirstPatch], v);
    enginePatchEdited(engine, record);
  }

  // The parameters' values from a bank, for the edited program; each one that changes is
  // marked for the host to be told.
  void showAll(const Bank& bank) {
    const uint8_t* record = bank.bytes.data() + bank.recordOffsets[size_t(bankRecordOf(bank, editProgram_.load()))];
    show(kParamEditProgram, editProgram_.load());
    for (int i = 0; i < kPatchParams; ++i) show(kParamFirstPatch + uint32_t(i), loadByte(record[i]));
    show(kParamVoices, loadByte(record[kPatchVoiceLimit]));
    for (int i = 0; i < kMasterSettings; ++i) show(kParamFirstSetting + uint32_t(i), loadByte(bank.settings[size_t(i)]));
  }

  void show(uint32_t index, int32_t value) {
    if (shown_[index].exchange(value, std::memory_order_relaxed) == value) return;
    formatLink_->value[index].store(float(value), std::memory_order_relaxed);
    formatLink_->changed[index].store(true, std::memory_order_release);
  }

  // Swapped-out sounds wait here for the watcher thread, which frees them.
  void retire(Sound* old) {
    for (auto& slot : retired_) {
      Sound* expected = nullptr;
      if (slot.compare_exchange_strong(expected, old, std::memory_order_acq_rel)) return;
    }
    // Every slot is taken (sixteen swaps since the watcher last ran): keep it rather than free
    // it here.
  }

  void collectRetired() {
    for (auto& slot : retired_) delete slot.exchange(nullptr, std::memory_order_acq_rel);
  }

  // The watcher: frees swapped-out sounds, and reloads the bank file when it changes on disk,
  // as if it were chosen again.
  void watch() {
    std::unique_lock<std::mutex> hold(mutex_);
    while (!stopping_) {
      wake_.wait_for(hold, kWatchPeriod);
      if (stopping_) break;
      collectRetired();
      if (Sound* playing = published_.load(std::memory_order_acquire)) prepareSpare(*playing);
      const Sound* sound = current();
      const std::string path = sound ? sound->bank->path : std::string();
      const int64_t now = modifiedTime(path);
      if (path.empty() || now < 0 || now == watchedTime_) continue;
      watchedTime_ = now;
      hold.unlock();
      std::string error;
      std::unique_ptr<Bank> bank = loadFile(path, error);
      if (bank) {
        logLine(path + ": changed on disk; reloaded", true);
        handOver(std::move(bank));
      } else {
        logLine(error + "; the bank in use is kept");
      }
      hold.lock();
    }
  }

  EditorLink link_;
  int32_t rate_ = 0;
  Sound* live_ = nullptr;                       // the audio thread's
  std::atomic<Sound*> published_{nullptr};      // live_, for the host's reads
  std::atomic<Sound*> pending_sound_{nullptr};  // handed over, not yet taken
  std::atomic<Sound*> retired_[kRetiredSlots];
  std::atomic<int32_t> pending_[kParamCount];   // -1: no change waiting
  std::atomic<int32_t> shown_[kParamCount] = {};
  std::atomic<bool> anyPending_{false};
  std::atomic<bool> active_{false};
  std::atomic<int32_t> editProgram_{0};
  BankEdit edits_[kEditSlots];  // written under mutex_ from editHead_ on, taken by the audio thread
  std::atomic<uint32_t> editHead_{0}, editTail_{0};
  FormatLink ownLink_;           // used when the format's entry brings none
  FormatLink* formatLink_ = nullptr;

  mutable std::mutex mutex_;  // never taken by the audio thread
  std::condition_variable wake_;
  bool stopping_ = false;
  int64_t watchedTime_ = -1;
  std::thread watcher_;

  uint8_t stream_[kStreamBytes];  // the messages of one frame, ended by 0xFD
  bool pedalDown_[16] = {};
  uint8_t held_[16][128] = {};         // note-offs waiting for the pedal
  int16_t controllerValue_[16][8] = {};  // mapped controllers' last values, -1: none
  uint32_t streamLength_ = 0;

  DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BrackwaterPlugin)
};

Plugin* createPlugin() { return new BrackwaterPlugin(); }

END_NAMESPACE_DISTRHO

// The editor's view of the instance: the framework's direct access pointer is the Plugin.
namespace {
DISTRHO_NAMESPACE::BrackwaterPlugin& instanceOf(void* plugin) {
  return *static_cast<DISTRHO_NAMESPACE::BrackwaterPlugin*>(static_cast<DISTRHO_NAMESPACE::Plugin*>(plugin));
}
}  // namespace
EditorLink& editorLinkOf(void* plugin) { return instanceOf(plugin).editorLink(); }
std::string editorBankText(void* plugin) { return instanceOf(plugin).bankText(); }
std::string editorBankPath(void* plugin) { return instanceOf(plugin).bankPath(); }
float editorParameterValue(void* plugin, uint32_t index) { return instanceOf(plugin).parameterValue(index); }
FormatLink& formatLinkOf(void* plugin) { return instanceOf(plugin).formatLink(); }

START_NAMESPACE_DISTRHO

END_NAMESPACE_DISTRHO
