// What every small VST3 host of the tests needs beside the plugin: plain interface functions, a state stream in memory, the saved values, and the module opened to its audio component.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "plugin_library.h"
#include "travesty/audio_processor.h"
#include "travesty/base.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/factory.h"

namespace v3host {

inline v3_result V3_API noInterface(void*, const v3_tuid, void** obj) {
  *obj = nullptr;
  return V3_NO_INTERFACE;
}
inline uint32_t V3_API oneRef(void*) { return 1; }

struct StreamTable : v3_funknown {
  v3_bstream stream;
};

// A stream over bytes held in memory; the object's first member is its table of functions.
struct Stream {
  StreamTable* table;
  std::string data;
  size_t at = 0;
  static v3_result V3_API read(void* self, void* buffer, int32_t n, int32_t* done) {
    auto* s = static_cast<Stream*>(self);
    const size_t k = std::min(size_t(n), s->data.size() - s->at);
    std::memcpy(buffer, s->data.data() + s->at, k);
    s->at += k;
    if (done) *done = int32_t(k);
    return V3_OK;
  }
  static v3_result V3_API write(void* self, void* buffer, int32_t n, int32_t* done) {
    static_cast<Stream*>(self)->data.append(static_cast<const char*>(buffer), size_t(n));
    if (done) *done = n;
    return V3_OK;
  }
  static v3_result V3_API seek(void* self, int64_t pos, int32_t, int64_t* result) {
    static_cast<Stream*>(self)->at = size_t(pos);
    if (result) *result = pos;
    return V3_OK;
  }
  static v3_result V3_API tell(void* self, int64_t* pos) {
    *pos = int64_t(static_cast<Stream*>(self)->at);
    return V3_OK;
  }
};
inline StreamTable streamTable = {{noInterface, oneRef, oneRef}, {Stream::read, Stream::write, Stream::seek, Stream::tell}};

// The parameter values in the framework's saved state, by symbol.
inline std::map<std::string, double> savedValues(const std::string& state) {
  std::map<std::string, double> values;
  const std::string begin = std::string("__dpf_parameters_begin__") + '\0';
  size_t at = state.find(begin);
  if (at == std::string::npos) return values;
  at += begin.size();
  while (at < state.size()) {
    const size_t keyEnd = state.find('\0', at);
    if (keyEnd == std::string::npos) break;
    const std::string key = state.substr(at, keyEnd - at);
    if (key == "__dpf_parameters_end__") break;
    const size_t valueEnd = state.find('\0', keyEnd + 1);
    if (valueEnd == std::string::npos) break;
    values[key] = std::atof(state.substr(keyEnd + 1, valueEnd - keyEnd - 1).c_str());
    at = valueEnd + 1;
  }
  return values;
}

// The saved state of a component, or false.
inline bool saveState(v3_component** component, std::string& state) {
  Stream s{&streamTable, {}};
  if (v3_cpp_obj(component)->get_state(component, reinterpret_cast<v3_bstream**>(&s)) != V3_OK) return false;
  state = std::move(s.data);
  return true;
}

// The plugin's module and its audio component, initialised with the host's context.
struct Module {
  void* lib = nullptr;
  bool (*exit)() = nullptr;
  v3_plugin_factory** factory = nullptr;
  v3_component** component = nullptr;
};

// Opens the module at `path` (its entry run as the system's loader does on this platform) and
// makes and initialises its audio component; false with a message.
inline bool openModule(const std::string& path, v3_funknown** host, Module& m, std::string& error) {
  m.lib = openPluginLibrary(path, error);
  if (!m.lib) return false;
#ifdef _WIN32
  auto* entry = pluginFunction<bool()>(m.lib, "InitDll");
  m.exit = pluginFunction<bool()>(m.lib, "ExitDll");
  const bool entered = entry && entry();
#else
  auto* entry = pluginFunction<bool(void*)>(m.lib, "ModuleEntry");
  m.exit = pluginFunction<bool()>(m.lib, "ModuleExit");
  const bool entered = entry && entry(m.lib);
#endif
  auto* getFactory = pluginFunction<v3_plugin_factory**()>(m.lib, "GetPluginFactory");
  if (!getFactory || !entered) return error = "no VST3 entry points", false;
  m.factory = getFactory();
  v3_tuid classId{};
  bool found = false;
  for (int32_t i = 0; i < v3_cpp_obj(m.factory)->num_classes(m.factory); ++i) {
    v3_class_info info{};
    v3_cpp_obj(m.factory)->get_class_info(m.factory, i, &info);
    if (std::strcmp(info.category, "Audio Module Class") == 0) {
      std::memcpy(classId, info.class_id, sizeof classId);
      found = true;
    }
  }
  if (!found) return error = "no audio module in the factory", false;
  if (v3_cpp_obj(m.factory)->create_instance(m.factory, classId, v3_component_iid,
                                             reinterpret_cast<void**>(&m.component)) != V3_OK ||
      !m.component)
    return error = "the plugin does not start", false;
  if (v3_cpp_obj_initialize(m.component, host) != V3_OK) return error = "the plugin does not initialise", false;
  return true;
}

// Ends what openModule made (the host has released every other interface first).
inline void closeModule(Module& m) {
  v3_cpp_obj_terminate(m.component);
  v3_cpp_obj_unref(m.component);
  v3_cpp_obj_unref(m.factory);
  if (m.exit) m.exit();
}

// Sets the processor up for blocks of at most `block` frames at `rate` (its stereo output active,
// and its event input where `events`) and starts it; false when it refuses the set-up.
inline bool startProcessing(v3_component** component, v3_audio_processor** processor, int32_t block, double rate,
                            bool events) {
  v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, block, rate};
  if (v3_cpp_obj(processor)->setup_processing(processor, &setup) != V3_OK) return false;
  v3_cpp_obj(component)->activate_bus(component, V3_AUDIO, V3_OUTPUT, 0, true);
  if (events) v3_cpp_obj(component)->activate_bus(component, V3_EVENT, V3_INPUT, 0, true);
  v3_cpp_obj(component)->set_active(component, true);
  v3_cpp_obj(processor)->set_processing(processor, true);
  return true;
}
inline void stopProcessing(v3_component** component, v3_audio_processor** processor) {
  v3_cpp_obj(processor)->set_processing(processor, false);
  v3_cpp_obj(component)->set_active(component, false);
}

// The data of one process call of `frames` frames into two channels; the caller adds its events
// and parameter changes.
struct StereoCall {
  StereoCall(float* left, float* right, int32_t frames) : channels{left, right} {
    output.num_channels = 2;
    output.channel_buffers_32 = channels;
    data.process_mode = V3_REALTIME;
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.nframes = frames;
    data.num_output_buses = 1;
    data.outputs = &output;
  }
  StereoCall(const StereoCall&) = delete;
  StereoCall& operator=(const StereoCall&) = delete;
  float* channels[2];
  v3_audio_bus_buffers output{};
  v3_process_data data{};
};

}  // namespace v3host
