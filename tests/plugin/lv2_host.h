// A small offline LV2 host for the instrument's tests: lilv loading, URID map, log capture, a synchronous worker.
#pragma once
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

// The URID map and the world with the bundle from the build tree loaded.
struct HostWorld {
  LilvWorld* world = nullptr;
  const LilvPlugin* plugin = nullptr;
  std::vector<std::string> uris;  // URID n is uris[n - 1]
  LV2_URID_Map map{};
  LV2_URID_Unmap unmap{};

  explicit HostWorld(const std::string& bundleDir);
  ~HostWorld();
  LV2_URID urid(const char* uri);
};

// One timed MIDI message for the control port.
struct MidiEvent {
  uint64_t frame;  // absolute output frame
  std::vector<uint8_t> bytes;
};

// One instance with its ports, a synchronous worker and a log that keeps every line the
// plugin logs or writes to its standard error.
struct HostInstance {
  HostWorld& world;
  LilvInstance* instance = nullptr;
  const LV2_Worker_Interface* worker = nullptr;
  std::vector<std::string> log;
  std::vector<std::string> logged;  // the lines that came through the host's log feature
  std::vector<std::vector<uint8_t>> responses;  // from work(), delivered after run()
  std::vector<uint64_t> control;  // 8-byte aligned atom buffers
  std::vector<uint64_t> notify;
  std::vector<float> left, right;
  LV2_Atom_Forge forge{};
  LV2_Atom_Forge_Frame sequenceFrame{};
  // Patch messages the plugin sent on its notify port: the path of each patch:Set of the bank.
  std::vector<std::string> bankReplies;

  std::vector<float> controls;  // one value per port; only the control ports' are read
  // The plugin's requests to change its control input ports: port index and value, in order.
  std::vector<std::pair<uint32_t, float>> changeRequests;
  struct {
    void* handle;
    int (*request_change)(void* handle, uint32_t index, float value);
  } changeRequest{};
  int32_t maxBlock = 0;
  bool patchMessage = false;
  LV2_Worker_Schedule schedule{};
  LV2_Log_Log logFeature{};
  LV2_Options_Option options[2]{};
  LV2_Feature features[5]{};
  const LV2_Feature* featureList[6]{};

  HostInstance(HostWorld& w, double rate, uint32_t maxBlock);
  ~HostInstance();
  HostInstance(const HostInstance&) = delete;
  HostInstance& operator=(const HostInstance&) = delete;
  bool ok() const { return instance != nullptr; }

  // Control port contents for the next run, in frame order.
  void beginControl();
  void addMidi(uint32_t frame, const uint8_t* bytes, uint32_t size);
  void addSetBank(uint32_t frame, const std::string& path);
  // A patch:Get of the bank.
  void addGetBank(uint32_t frame);
  // A state change as the instrument's editor sends it: the framework's key and value message,
  // which the worker hands to the plugin.
  void addKeyValue(uint32_t frame, const std::string& key, const std::string& value);
  // The value the plugin saves for a state key (the host's state save, kept in memory).
  std::string savedState(const std::string& key);
  // Sets a control port (a parameter) by its symbol, read at the next run.
  void setControl(const std::string& symbol, float value);
  // Runs `frames` frames with the control contents given since beginControl (none: empty),
  // then delivers the worker's responses as a host does after run().
  void run(uint32_t frames);
};

// What the plugin has asked for memory in its audio calls (run, the worker's responses, the end
// of a run) in this program so far, or -1 where the host cannot count it.
int64_t audioAllocationsCounted();

// Plays `events` (frames from 0 = the first frame after the bank is set) through the instance
// in blocks of `block` frames for `total` frames; returns the interleaved output. `beforeBlock`,
// if given, is called with each block's first frame once its MIDI is in, before it runs.
std::vector<float> playEvents(HostInstance& host, const std::vector<MidiEvent>& events, uint64_t total,
                              uint32_t block, const std::function<void(uint64_t)>& beforeBlock = {});

// `songtool events` output: every stream split into whole messages with their status bytes.
std::vector<MidiEvent> readEventsFile(const std::string& path);
// The interleaved samples of a 32-bit float WAV file.
std::vector<float> readFloatWav(const std::string& path);
