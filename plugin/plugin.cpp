// The synthesizer as an LV2 instrument: MIDI in, stereo out, the bank a file parameter loaded by the worker.
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "plugin/bank.h"
#include "plugin/general_bank.h"
#include "synth/engine.h"
#include "synth/speech/speech_voice.h"

#define BW_PLUGIN_URI "urn:brackwater:synth"
#define BW_BANK_URI BW_PLUGIN_URI "#bank"

namespace {

constexpr int32_t kMinRate = 1;
constexpr int32_t kMaxRate = 96468;  // the engine's 280-frame blocks hold at most this rate
constexpr uint32_t kStreamBytes = 4096;
constexpr uint8_t kStreamEnd = 0xFD;
constexpr int kDrumChannel = 9;        // MIDI channel 10
constexpr uint32_t kMaxPathBytes = 4096;
constexpr int kPendingFrees = 16;
constexpr int64_t kSampleHoldSeed = 0;

enum Port : uint32_t { PortControl = 0, PortNotify = 1, PortOutLeft = 2, PortOutRight = 3 };

// Messages to the worker.
enum WorkKind : uint32_t { WorkLoad = 1, WorkFree = 2, WorkPathTooLong = 3 };
struct WorkHeader {
  uint32_t kind;
  uint32_t size;  // path bytes that follow (WorkLoad), or the length of the refused path
};
struct WorkFreeMessage {
  WorkHeader header;
  Bank* bank;
};

struct Uris {
  LV2_URID atomPath;
  LV2_URID atomUrid;
  LV2_URID midiEvent;
  LV2_URID patchGet;
  LV2_URID patchSet;
  LV2_URID patchProperty;
  LV2_URID patchValue;
  LV2_URID bank;
};

struct Instance {
  EngineState* engine = nullptr;
  int32_t rate = 0;
  // The bank the engine plays. Only the audio thread swaps it; save() reads it under `saving`,
  // which the worker also holds while it frees a bank, so a bank never vanishes under a save.
  std::atomic<Bank*> bank{nullptr};
  std::mutex saving;
  Bank* pendingFree[kPendingFrees] = {};  // swapped out, waiting to go to the worker

  LV2_URID_Map* map = nullptr;
  LV2_Worker_Schedule* schedule = nullptr;
  LV2_Log_Logger logger{};
  LV2_Atom_Forge forge{};
  Uris uris{};

  const LV2_Atom_Sequence* control = nullptr;
  LV2_Atom_Sequence* notify = nullptr;
  float* outLeft = nullptr;
  float* outRight = nullptr;

  uint8_t stream[kStreamBytes];  // the messages of one frame, ended by 0xFD
  uint32_t streamLength = 0;
  bool announceBank = false;  // tell the host the bank in use on the next run
  alignas(8) uint8_t workMessage[sizeof(WorkHeader) + kMaxPathBytes];
};

// The built-in General MIDI bank, compiled in from the general set's patch text.
void bankBuiltIn(Bank& bank) {
  bank.path.clear();
  bank.patchBank = kGeneralBank;
  bank.patchBankSize = kGeneralBankSize;
  bank.settings = kGeneralSettings;
  bankDefaultLyrics(bank);
  bank.drumsProgram = kGeneralDrums;
}

// A fresh engine on the current bank, as at the start of a song.
void restartEngine(Instance& self) {
  const Bank& bank = *self.bank.load(std::memory_order_relaxed);
  EngineState& engine = *self.engine;
  // The sample-and-hold LFOs start from seed 0, as an offline render seeds them.
  engineInit(engine, bank.patchBank, self.rate, kSampleHoldSeed);
  engineLoadSettings(engine, bank.settings);
  speechSetLyrics(engine, bank.lyricSlots);
  if (bank.drumsProgram >= 0) {
    const uint8_t drums[3] = {uint8_t(0xC0 + kDrumChannel), uint8_t(bank.drumsProgram), kStreamEnd};
    engineProcessEvents(engine, drums);
  }
  self.streamLength = 0;
}

void flushStream(Instance& self) {
  if (self.streamLength == 0) return;
  self.stream[self.streamLength] = kStreamEnd;
  engineProcessEvents(*self.engine, self.stream);
  self.streamLength = 0;
}

// Adds one MIDI message to the frame's stream. Only whole channel messages go in, each with
// its status byte; system reset starts the engine afresh on the bank; other system messages
// (clock, sense, exclusive) carry nothing for the synthesizer.
void addMidi(Instance& self, const uint8_t* msg, uint32_t size) {
  if (size == 0 || msg[0] < 0x80) return;
  const uint8_t status = msg[0];
  if (status == 0xFF) {
    flushStream(self);
    restartEngine(self);
    return;
  }
  if (status >= 0xF0) return;
  const int kind = status >> 4;
  const uint32_t dataBytes = (kind == 0xC || kind == 0xD) ? 1 : 2;
  if (size < 1 + dataBytes) return;
  for (uint32_t i = 1; i <= dataBytes; ++i)
    if (msg[i] >= 0x80) return;
  if (self.streamLength + 1 + dataBytes + 1 > kStreamBytes) flushStream(self);
  uint8_t* out = self.stream + self.streamLength;
  out[0] = status;
  out[1] = msg[1];
  if (dataBytes == 2) out[2] = msg[2];
  // The bank's drum channel plays its kit whatever program it is asked for.
  const int drums = self.bank.load(std::memory_order_relaxed)->drumsProgram;
  if (kind == 0xC && (status & 0x0F) == kDrumChannel && drums >= 0) out[1] = uint8_t(drums);
  self.streamLength += 1 + dataBytes;
}

void render(Instance& self, uint32_t from, uint32_t frames) {
  if (frames == 0) return;
  engineRender(*self.engine, self.outLeft + from, int32_t(frames), self.outRight + from, 0);
}

// patch:Set of the bank parameter to the bank's path (empty for the built-in bank).
bool writeBankSet(Instance& self, int64_t frame) {
  const Bank& bank = *self.bank.load(std::memory_order_relaxed);
  LV2_Atom_Forge& f = self.forge;
  LV2_Atom_Forge_Frame object;
  if (!lv2_atom_forge_frame_time(&f, frame)) return false;
  if (!lv2_atom_forge_object(&f, &object, 0, self.uris.patchSet)) return false;
  bool ok = lv2_atom_forge_key(&f, self.uris.patchProperty) && lv2_atom_forge_urid(&f, self.uris.bank) &&
            lv2_atom_forge_key(&f, self.uris.patchValue) &&
            lv2_atom_forge_path(&f, bank.path.c_str(), uint32_t(bank.path.size() + 1));
  lv2_atom_forge_pop(&f, &object);
  return ok;
}

// Asks the worker to read a bank file; run() only copies the path.
void requestLoad(Instance& self, const LV2_Atom* value) {
  auto* header = reinterpret_cast<WorkHeader*>(self.workMessage);
  const char* path = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
  uint32_t length = value->size;
  while (length > 0 && path[length - 1] == 0) --length;
  if (length > kMaxPathBytes - 1) {
    *header = WorkHeader{WorkPathTooLong, length};
    self.schedule->schedule_work(self.schedule->handle, sizeof(WorkHeader), header);
    return;
  }
  *header = WorkHeader{WorkLoad, length};
  char* text = reinterpret_cast<char*>(self.workMessage + sizeof(WorkHeader));
  std::memcpy(text, path, length);
  text[length] = 0;
  self.schedule->schedule_work(self.schedule->handle, uint32_t(sizeof(WorkHeader) + length + 1), header);
}

void handleObject(Instance& self, const LV2_Atom_Object* object, int64_t frame, bool& canNotify) {
  const Uris& u = self.uris;
  if (object->body.otype == u.patchSet) {
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(object, u.patchProperty, &property, u.patchValue, &value, 0);
    if (!property || property->type != u.atomUrid || !value) return;
    if (reinterpret_cast<const LV2_Atom_URID*>(property)->body != u.bank) return;
    if (value->type != u.atomPath) return;
    requestLoad(self, value);
  } else if (object->body.otype == u.patchGet) {
    const LV2_Atom* property = nullptr;
    lv2_atom_object_get(object, u.patchProperty, &property, 0);
    if (property && (property->type != u.atomUrid || reinterpret_cast<const LV2_Atom_URID*>(property)->body != u.bank))
      return;
    if (canNotify) canNotify = writeBankSet(self, frame);
  }
}

// Swapped-out banks are freed by the worker, never on the audio thread.
void sendPendingFrees(Instance& self) {
  for (Bank*& bank : self.pendingFree) {
    if (!bank) continue;
    WorkFreeMessage message{{WorkFree, 0}, bank};
    if (self.schedule->schedule_work(self.schedule->handle, sizeof message, &message) != LV2_WORKER_SUCCESS) return;
    bank = nullptr;
  }
}

// Makes `fresh` the bank in use and starts the engine on it; the old bank is queued for freeing.
void swapBank(Instance& self, Bank* fresh) {
  Bank* old = self.bank.exchange(fresh, std::memory_order_acq_rel);
  restartEngine(self);
  self.announceBank = true;
  for (Bank*& slot : self.pendingFree)
    if (!slot) {
      slot = old;
      return;
    }
  // Every slot is taken (the worker has not run for sixteen bank changes): keep the bank
  // rather than free it here.
}

// ---- LV2 entry points ----

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features) {
  LV2_URID_Map* map = nullptr;
  LV2_Worker_Schedule* schedule = nullptr;
  LV2_Log_Log* log = nullptr;
  for (int i = 0; features && features[i]; ++i) {
    if (!std::strcmp(features[i]->URI, LV2_URID__map)) map = static_cast<LV2_URID_Map*>(features[i]->data);
    if (!std::strcmp(features[i]->URI, LV2_WORKER__schedule))
      schedule = static_cast<LV2_Worker_Schedule*>(features[i]->data);
    if (!std::strcmp(features[i]->URI, LV2_LOG__log)) log = static_cast<LV2_Log_Log*>(features[i]->data);
  }
  LV2_Log_Logger logger;
  lv2_log_logger_init(&logger, map, log);
  if (!map || !schedule) {
    lv2_log_error(&logger, "brackwater: the host does not provide %s\n", !map ? LV2_URID__map : LV2_WORKER__schedule);
    return nullptr;
  }
  if (!(sampleRate >= kMinRate && sampleRate <= kMaxRate) || sampleRate != std::floor(sampleRate)) {
    lv2_log_error(&logger, "brackwater: cannot run at %g Hz (whole rates from %d to %d Hz only)\n", sampleRate,
                  kMinRate, kMaxRate);
    return nullptr;
  }
  auto* self = new (std::nothrow) Instance;
  if (!self) return nullptr;
  self->engine = new (std::nothrow) EngineState;
  Bank* builtIn = new (std::nothrow) Bank;
  if (!self->engine || !builtIn) {
    delete self->engine;
    delete builtIn;
    delete self;
    lv2_log_error(&logger, "brackwater: out of memory for the engine\n");
    return nullptr;
  }
  bankBuiltIn(*builtIn);
  self->bank.store(builtIn);
  self->rate = int32_t(sampleRate);
  self->map = map;
  self->schedule = schedule;
  self->logger = logger;
  lv2_atom_forge_init(&self->forge, map);
  Uris& u = self->uris;
  u.atomPath = map->map(map->handle, LV2_ATOM__Path);
  u.atomUrid = map->map(map->handle, LV2_ATOM__URID);
  u.midiEvent = map->map(map->handle, LV2_MIDI__MidiEvent);
  u.patchGet = map->map(map->handle, LV2_PATCH__Get);
  u.patchSet = map->map(map->handle, LV2_PATCH__Set);
  u.patchProperty = map->map(map->handle, LV2_PATCH__property);
  u.patchValue = map->map(map->handle, LV2_PATCH__value);
  u.bank = map->map(map->handle, BW_BANK_URI);
  restartEngine(*self);
  return self;
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
  auto* self = static_cast<Instance*>(handle);
  switch (port) {
    case PortControl: self->control = static_cast<const LV2_Atom_Sequence*>(data); break;
    case PortNotify: self->notify = static_cast<LV2_Atom_Sequence*>(data); break;
    case PortOutLeft: self->outLeft = static_cast<float*>(data); break;
    case PortOutRight: self->outRight = static_cast<float*>(data); break;
    default: break;
  }
}

void activate(LV2_Handle handle) {
  auto* self = static_cast<Instance*>(handle);
  restartEngine(*self);
  self->announceBank = true;
}

// Renders up to each event's frame, then hands that frame's MIDI messages to the engine as one
// stream; a block without events is one render.
void run(LV2_Handle handle, uint32_t frames) {
  auto* self = static_cast<Instance*>(handle);
  bool canNotify = false;
  LV2_Atom_Forge_Frame sequence;
  if (self->notify) {
    lv2_atom_forge_set_buffer(&self->forge, reinterpret_cast<uint8_t*>(self->notify), self->notify->atom.size);
    canNotify = lv2_atom_forge_sequence_head(&self->forge, &sequence, 0) != 0;
  }
  sendPendingFrees(*self);
  if (canNotify && self->announceBank) {
    canNotify = writeBankSet(*self, 0);
    self->announceBank = !canNotify;
  }

  uint32_t position = 0;
  if (self->control) {
    LV2_ATOM_SEQUENCE_FOREACH(self->control, ev) {
      int64_t t = ev->time.frames;
      const uint32_t frame = t < int64_t(position) ? position : t > int64_t(frames) ? frames : uint32_t(t);
      if (ev->body.type == self->uris.midiEvent) {
        if (frame > position) {
          flushStream(*self);
          render(*self, position, frame - position);
          position = frame;
        }
        addMidi(*self, static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(&ev->body)), ev->body.size);
      } else if (lv2_atom_forge_is_object_type(&self->forge, ev->body.type)) {
        handleObject(*self, reinterpret_cast<const LV2_Atom_Object*>(&ev->body), frame, canNotify);
      }
    }
  }
  flushStream(*self);
  render(*self, position, frames - position);
  if (self->notify) {
    if (canNotify) {
      lv2_atom_forge_pop(&self->forge, &sequence);
    } else {
      // Out of room: leave an empty sequence rather than a cut-off one.
      self->notify->atom.type = self->forge.Sequence;
      self->notify->atom.size = sizeof(LV2_Atom_Sequence_Body);
      self->notify->body.unit = 0;
      self->notify->body.pad = 0;
    }
  }
}

void cleanup(LV2_Handle handle) {
  auto* self = static_cast<Instance*>(handle);
  for (Bank* bank : self->pendingFree) delete bank;
  delete self->bank.load();
  delete self->engine;
  delete self;
}

// ---- worker: reads and checks bank files, frees banks ----

LV2_Worker_Status work(LV2_Handle handle, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle rhandle,
                       uint32_t size, const void* data) {
  auto* self = static_cast<Instance*>(handle);
  if (size < sizeof(WorkHeader)) return LV2_WORKER_ERR_UNKNOWN;
  WorkHeader header;
  std::memcpy(&header, data, sizeof header);
  if (header.kind == WorkFree && size >= sizeof(WorkFreeMessage)) {
    WorkFreeMessage message;
    std::memcpy(&message, data, sizeof message);
    std::lock_guard<std::mutex> hold(self->saving);
    delete message.bank;
    return LV2_WORKER_SUCCESS;
  }
  if (header.kind == WorkPathTooLong) {
    lv2_log_error(&self->logger, "brackwater: bank path of %u bytes is too long (at most %u); the bank in use is kept\n",
                  header.size, kMaxPathBytes - 1);
    return LV2_WORKER_SUCCESS;
  }
  if (header.kind != WorkLoad || size < sizeof(WorkHeader) + header.size + 1) return LV2_WORKER_ERR_UNKNOWN;
  const std::string path(static_cast<const char*>(data) + sizeof(WorkHeader), header.size);
  Bank* bank = new (std::nothrow) Bank;
  std::string error;
  if (!bank) {
    lv2_log_error(&self->logger, "brackwater: %s: out of memory; the bank in use is kept\n", path.c_str());
    return LV2_WORKER_ERR_NO_SPACE;
  }
  bool loaded = false;
  try {
    loaded = bankLoad(path, *bank, error);
  } catch (const std::bad_alloc&) {
    error = path + ": out of memory";
  }
  if (!loaded) {
    lv2_log_error(&self->logger, "brackwater: %s; the bank in use is kept\n", error.c_str());
    delete bank;
    return LV2_WORKER_SUCCESS;
  }
  if (respond(rhandle, sizeof bank, &bank) != LV2_WORKER_SUCCESS) {
    lv2_log_error(&self->logger, "brackwater: %s: the host's worker queue is full; the bank in use is kept\n",
                  path.c_str());
    delete bank;
    return LV2_WORKER_ERR_NO_SPACE;
  }
  return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status workResponse(LV2_Handle handle, uint32_t size, const void* data) {
  auto* self = static_cast<Instance*>(handle);
  Bank* bank = nullptr;
  if (size != sizeof bank) return LV2_WORKER_ERR_UNKNOWN;
  std::memcpy(&bank, data, sizeof bank);
  swapBank(*self, bank);
  return LV2_WORKER_SUCCESS;
}

// ---- state: the bank's path, mapped to the host's abstract form ----

const LV2_Feature* findFeature(const LV2_Feature* const* features, const char* uri) {
  for (int i = 0; features && features[i]; ++i)
    if (!std::strcmp(features[i]->URI, uri)) return features[i];
  return nullptr;
}

void freeHostPath(const LV2_Feature* const* features, char* path) {
  const LV2_Feature* f = findFeature(features, LV2_STATE__freePath);
  if (f) {
    auto* freePath = static_cast<LV2_State_Free_Path*>(f->data);
    freePath->free_path(freePath->handle, path);
  } else {
    std::free(path);
  }
}

LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t,
                      const LV2_Feature* const* features) {
  auto* self = static_cast<Instance*>(handle);
  std::string path;
  {
    std::lock_guard<std::mutex> hold(self->saving);
    path = self->bank.load(std::memory_order_acquire)->path;
  }
  if (path.empty()) return LV2_STATE_SUCCESS;  // the built-in bank: nothing to store
  const LV2_Feature* f = findFeature(features, LV2_STATE__mapPath);
  char* stored = nullptr;
  if (f) {
    auto* mapPath = static_cast<LV2_State_Map_Path*>(f->data);
    stored = mapPath->abstract_path(mapPath->handle, path.c_str());
  } else {
    stored = strdup(path.c_str());
  }
  if (!stored) return LV2_STATE_ERR_UNKNOWN;
  LV2_State_Status status = store(state, self->uris.bank, stored, std::strlen(stored) + 1, self->uris.atomPath,
                                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
  if (f) {
    freeHostPath(features, stored);
  } else {
    std::free(stored);
  }
  return status;
}

// Restore runs with nothing else on the instance, so the bank is read here and swapped in at once.
LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t,
                         const LV2_Feature* const* features) {
  auto* self = static_cast<Instance*>(handle);
  size_t size = 0;
  uint32_t type = 0;
  uint32_t flags = 0;
  const void* value = retrieve(state, self->uris.bank, &size, &type, &flags);
  Bank* fresh = new (std::nothrow) Bank;
  if (!fresh) return LV2_STATE_ERR_UNKNOWN;
  if (!value) {
    bankBuiltIn(*fresh);  // saved with the built-in bank
  } else if (type != self->uris.atomPath) {
    lv2_log_error(&self->logger, "brackwater: the saved bank is not a path; the bank in use is kept\n");
    delete fresh;
    return LV2_STATE_ERR_BAD_TYPE;
  } else {
    std::string abstract(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), size));
    std::string path = abstract;
    const LV2_Feature* f = findFeature(features, LV2_STATE__mapPath);
    if (f) {
      auto* mapPath = static_cast<LV2_State_Map_Path*>(f->data);
      char* absolute = mapPath->absolute_path(mapPath->handle, abstract.c_str());
      if (absolute) {
        path = absolute;
        freeHostPath(features, absolute);
      }
    }
    std::string error;
    if (!bankLoad(path, *fresh, error)) {
      lv2_log_error(&self->logger, "brackwater: %s; the bank in use is kept\n", error.c_str());
      delete fresh;
      return LV2_STATE_ERR_UNKNOWN;
    }
  }
  Bank* old = self->bank.exchange(fresh, std::memory_order_acq_rel);
  restartEngine(*self);
  delete old;
  self->announceBank = true;
  return LV2_STATE_SUCCESS;
}

const void* extensionData(const char* uri) {
  static const LV2_Worker_Interface worker = {work, workResponse, nullptr};
  static const LV2_State_Interface state = {save, restore};
  if (!std::strcmp(uri, LV2_WORKER__interface)) return &worker;
  if (!std::strcmp(uri, LV2_STATE__interface)) return &state;
  return nullptr;
}

const LV2_Descriptor kDescriptor = {BW_PLUGIN_URI, instantiate, connectPort, activate, run, nullptr, cleanup,
                                    extensionData};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) { return index == 0 ? &kDescriptor : nullptr; }
