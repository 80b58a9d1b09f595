// A small CLAP host for the instrument's tests: plays timed MIDI events through a plugin and compares its output with a render.
// Usage: clap_play PLUGIN.clap EVENTS REFERENCE RATE BLOCK [--bank PATH] [--set NAME=VALUE]...
//                  [--set-at FRAME:NAME=VALUE]... [--save-patches FILE] [--write OUT.raw] [--follow]
// EVENTS is `songtool events` output; REFERENCE the float render of the same song (a WAV file,
// or raw interleaved floats as --write writes them). Prints "identical: N frames" and exits 0,
// or names the first frame that differs and exits 1.
// --set parameters are set by name at frame 0 of the first block, before the notes; --set-at
// ones at a frame of the song, in the block that holds it. --follow keeps the host's copy of
// every parameter from the values it reads at the start, its own changes and the plugin's value
// events, and fails unless the copy equals the plugin's values at the end.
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

// The host's copy of the parameters, kept from the plugin's value events.
struct Follow {
  std::vector<double> values;
  size_t told = 0;
};
bool pushValue(const clap_output_events_t* list, const clap_event_header_t* h) {
  auto* f = static_cast<Follow*>(list->ctx);
  if (h->space_id != CLAP_CORE_EVENT_SPACE_ID || h->type != CLAP_EVENT_PARAM_VALUE) return true;
  const auto* e = reinterpret_cast<const clap_event_param_value_t*>(h);
  if (e->param_id < f->values.size()) f->values[e->param_id] = e->value;
  ++f->told;
  return true;
}

std::vector<float> readRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die(path + ": cannot open");
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(b.size() / 4);
  std::memcpy(samples.data(), b.data(), samples.size() * 4);
  return samples;
}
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
  const std::string referencePath = argv[3];
  const std::vector<float> reference = referencePath.size() > 4 && referencePath.substr(referencePath.size() - 4) == ".raw"
                                           ? readRaw(referencePath)
                                           : readFloatWav(referencePath);
  const double rate = std::atof(argv[4]);
  const uint32_t block = uint32_t(std::atoi(argv[5]));
  std::string bank, savePatches, writePath;
  bool follow = false;
  std::vector<std::pair<std::string, double>> sets;
  struct TimedSet {
    uint64_t frame;
    std::string name;
    double value;
  };
  std::vector<TimedSet> timedSets;
  for (int i = 6; i < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--follow") {
      follow = true;
      --i;
      continue;
    }
    if (i + 1 >= argc) die("option " + option + " needs a value");
    const std::string value = argv[i + 1];
    if (option == "--bank") bank = value;
    else if (option == "--save-patches") savePatches = value;
    else if (option == "--write") writePath = value;
    else if (option == "--set-at" && value.find(':') != std::string::npos && value.find('=') != std::string::npos)
      timedSets.push_back({std::stoull(value.substr(0, value.find(':'))),
                           value.substr(value.find(':') + 1, value.find('=') - value.find(':') - 1),
                           std::atof(value.c_str() + value.find('=') + 1)});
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
  auto idOf = [&](const std::string& name) {
    for (uint32_t i = 0; i < params->count(plugin); ++i) {
      clap_param_info_t info{};
      if (params->get_info(plugin, i, &info) && name == info.name) return info.id;
    }
    die("no parameter " + name);
  };
  auto valueEvent = [](uint32_t time, clap_id id, double value) {
    return clap_event_param_value_t{
        {sizeof(clap_event_param_value_t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0},
        id, nullptr, -1, -1, -1, -1, value};
  };
  InputEvents first;
  for (const auto& [name, value] : sets) first.params.push_back(valueEvent(0, idOf(name), value));
  std::stable_sort(timedSets.begin(), timedSets.end(), [](const TimedSet& a, const TimedSet& b) { return a.frame < b.frame; });
  Follow copy;
  for (uint32_t i = 0; i < params->count(plugin); ++i) {
    clap_param_info_t info{};
    double v = 0;
    if (!params->get_info(plugin, i, &info) || !params->get_value(plugin, info.id, &v)) die("a parameter cannot be read");
    if (info.id >= copy.values.size()) copy.values.resize(info.id + 1);
    copy.values[info.id] = v;
  }
  for (const auto& p : first.params) copy.values[p.param_id] = p.value;

  if (!plugin->activate(plugin, rate, 1, block) || !plugin->start_processing(plugin)) die("the plugin does not activate");
  const uint64_t total = reference.size() / 2;
  std::vector<float> left(block), right(block), out;
  out.reserve(reference.size());
  float* channels[2] = {left.data(), right.data()};
  clap_audio_buffer_t output{channels, nullptr, 2, 0, 0};
  clap_output_events_t outEvents{&copy, pushValue};
  size_t next = 0, nextSet = 0;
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
    while (nextSet < timedSets.size() && timedSets[nextSet].frame < start + n) {
      const TimedSet& t = timedSets[nextSet++];
      in.params.push_back(valueEvent(uint32_t(t.frame - start), idOf(t.name), t.value));
      copy.values[in.params.back().param_id] = t.value;
    }
    // Every event in time order, a frame's parameter changes before its MIDI messages.
    for (auto& p : in.params) in.order.push_back(&p.header);
    for (auto& m : in.midi) in.order.push_back(&m.header);
    std::stable_sort(in.order.begin(), in.order.end(),
                     [](const clap_event_header_t* a, const clap_event_header_t* b) { return a->time < b->time; });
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
  int followed = 0;
  if (follow) {
    for (uint32_t i = 0; i < params->count(plugin) && followed == 0; ++i) {
      clap_param_info_t info{};
      double v = 0;
      params->get_info(plugin, i, &info);
      params->get_value(plugin, info.id, &v);
      if (v != copy.values[info.id]) {
        std::printf("the host's %s is %g, the plugin's %g (%zu value events told)\n", info.name, copy.values[info.id], v,
                    copy.told);
        followed = 1;
      }
    }
    if (followed == 0) std::printf("the host's values follow the plugin's: %zu value events told\n", copy.told);
  }
  plugin->stop_processing(plugin);
  plugin->deactivate(plugin);
  plugin->destroy(plugin);
  entry->deinit();

  if (!writePath.empty()) std::ofstream(writePath, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size() * 4));
  return compareWithRender(out, reference) | followed;
}
