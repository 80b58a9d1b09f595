// A small CLAP host for the instrument's tests: plays timed MIDI events through a plugin and compares its output with a render.
// Usage: clap_play PLUGIN.clap EVENTS REFERENCE.wav RATE BLOCK [--bank PATH] [--set NAME=VALUE]...
//                  [--save-patches FILE]
// EVENTS is `songtool events` output; REFERENCE.wav the float render of the same song. Prints
// "identical: N frames" and exits 0, or names the first frame that differs and exits 1.
// Parameters are set by name at frame 0 of the first block, before the notes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "play_support.h"
#include "clap/entry.h"
#include "clap/events.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/host.h"
#include "clap/plugin-factory.h"
#include "clap/process.h"

namespace {

// The input events of one process call, in time order.
struct InputEvents {
  std::vector<clap_event_midi_t> midi;
  std::vector<clap_event_param_value_t> params;
  std::vector<const clap_event_header_t*> order;
  clap_input_events_t list{this, size, get};
  static uint32_t size(const clap_input_events_t* l) {
    return uint32_t(static_cast<const InputEvents*>(l->ctx)->order.size());
  }
  static const clap_event_header_t* get(const clap_input_events_t* l, uint32_t i) {
    return static_cast<const InputEvents*>(l->ctx)->order[i];
  }
};

bool pushNothing(const clap_output_events_t*, const clap_event_header_t*) { return true; }
const void* noExtension(const clap_host_t*, const char*) { return nullptr; }
void nothing(const clap_host_t*) {}

struct Bytes {
  std::string data;
  size_t read = 0;
};
int64_t writeBytes(const clap_ostream_t* s, const void* buffer, uint64_t size) {
  static_cast<Bytes*>(s->ctx)->data.append(static_cast<const char*>(buffer), size_t(size));
  return int64_t(size);
}
int64_t readBytes(const clap_istream_t* s, void* buffer, uint64_t size) {
  auto* b = static_cast<Bytes*>(s->ctx);
  const size_t n = std::min<size_t>(size_t(size), b->data.size() - b->read);
  std::memcpy(buffer, b->data.data() + b->read, n);
  b->read += n;
  return int64_t(n);
}

// The value of a state key in the framework's saved form: key and value strings, each ended
// by a zero byte, between the state's begin and end marks.
std::string stateValue(const std::string& blob, const std::string& key) {
  const std::string mark = std::string(1, '\0') + key + std::string(1, '\0');
  const size_t at = blob.find(mark);
  if (at == std::string::npos) return "";
  const size_t from = at + mark.size();
  return blob.substr(from, blob.find('\0', from) - from);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) die("usage: clap_play PLUGIN.clap EVENTS REFERENCE.wav RATE BLOCK [--bank PATH] [--set NAME=VALUE]... [--save-patches FILE]");
  const std::string pluginPath = argv[1];
  const std::vector<Event> events = readEvents(argv[2]);
  const std::vector<float> reference = readFloatWav(argv[3]);
  const double rate = std::atof(argv[4]);
  const uint32_t block = uint32_t(std::atoi(argv[5]));
  std::string bank, savePatches;
  std::vector<std::pair<std::string, double>> sets;
  for (int i = 6; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--bank") bank = value;
    else if (option == "--save-patches") savePatches = value;
    else if (option == "--set" && value.find('=') != std::string::npos)
      sets.emplace_back(value.substr(0, value.find('=')), std::atof(value.c_str() + value.find('=') + 1));
    else die("unknown option " + option);
  }

#ifdef _WIN32
  HMODULE lib = LoadLibraryA(pluginPath.c_str());
  if (!lib) die(pluginPath + ": cannot load");
  auto* entry = reinterpret_cast<const clap_plugin_entry_t*>(GetProcAddress(lib, "clap_entry"));
#else
  void* lib = dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) die(dlerror());
  auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(lib, "clap_entry"));
#endif
  if (!entry || !entry->init(pluginPath.c_str())) die(pluginPath + ": no CLAP entry");
  auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  if (!factory || factory->get_plugin_count(factory) != 1) die("expected one plugin in the factory");
  const clap_plugin_descriptor_t* descriptor = factory->get_plugin_descriptor(factory, 0);
  clap_host_t host{CLAP_VERSION, nullptr, "clap_play", "", "", "1", noExtension, nothing, nothing, nothing};
  const clap_plugin_t* plugin = factory->create_plugin(factory, &host, descriptor->id);
  if (!plugin || !plugin->init(plugin)) die("the plugin does not start");
  auto* params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
  auto* state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
  if (!params || !state) die("the plugin has no parameters or no state");

  if (!bank.empty()) {
    // The bank file chosen, as a saved project holding only its path would bring it back.
    Bytes saved;
    saved.data = stateWith("bank", bank);
    clap_istream_t in{&saved, readBytes};
    if (!state->load(plugin, &in)) die("the plugin refused the bank state");
  }
  InputEvents first;
  for (const auto& [name, value] : sets) {
    clap_id id = CLAP_INVALID_ID;
    for (uint32_t i = 0; i < params->count(plugin); ++i) {
      clap_param_info_t info{};
      if (params->get_info(plugin, i, &info) && name == info.name) id = info.id;
    }
    if (id == CLAP_INVALID_ID) die("no parameter " + name);
    first.params.push_back({{sizeof(clap_event_param_value_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0},
                            id, nullptr, -1, -1, -1, -1, value});
  }

  if (!plugin->activate(plugin, rate, 1, block) || !plugin->start_processing(plugin)) die("the plugin does not activate");
  const uint64_t total = reference.size() / 2;
  std::vector<float> left(block), right(block), out;
  out.reserve(reference.size());
  float* channels[2] = {left.data(), right.data()};
  clap_audio_buffer_t output{channels, nullptr, 2, 0, 0};
  clap_output_events_t outEvents{nullptr, pushNothing};
  size_t next = 0;
  for (uint64_t start = 0; start < total; start += block) {
    const uint32_t n = uint32_t(total - start < block ? total - start : block);
    InputEvents in = start == 0 ? first : InputEvents{};
    in.list.ctx = &in;
    while (next < events.size() && events[next].frame < start + n) {
      const Event& e = events[next++];
      clap_event_midi_t m{{sizeof(clap_event_midi_t), uint32_t(e.frame - start), CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0},
                          0, {e.bytes[0], e.bytes[1], e.bytes[2]}};
      in.midi.push_back(m);
    }
    for (auto& p : in.params) in.order.push_back(&p.header);
    for (auto& m : in.midi) in.order.push_back(&m.header);
    clap_process_t process{};
    process.steady_time = int64_t(start);
    process.frames_count = n;
    process.audio_outputs = &output;
    process.audio_outputs_count = 1;
    process.in_events = &in.list;
    process.out_events = &outEvents;
    if (plugin->process(plugin, &process) == CLAP_PROCESS_ERROR) die("process failed");
    for (uint32_t i = 0; i < n; ++i) {
      out.push_back(left[i]);
      out.push_back(right[i]);
    }
  }

  if (!savePatches.empty()) {
    Bytes saved;
    clap_ostream_t stream{&saved, writeBytes};
    if (!state->save(plugin, &stream)) die("the plugin did not save its state");
    std::ofstream(savePatches, std::ios::binary) << stateValue(saved.data, "patches");
  }
  plugin->stop_processing(plugin);
  plugin->deactivate(plugin);
  plugin->destroy(plugin);
  entry->deinit();

  return compareWithRender(out, reference);
}
