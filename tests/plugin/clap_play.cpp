// A small CLAP host for the instrument's tests: plays timed MIDI events through a plugin and compares its output with a render.
// Usage: clap_play PLUGIN.clap EVENTS REFERENCE RATE BLOCK [--bank PATH] [--set NAME=VALUE]...
//                  [--set-at FRAME:NAME=VALUE]... [--save-patches FILE] [--write OUT.raw] [--follow]
//                  [--new-threads]
// EVENTS is `songtool events` output; REFERENCE the float render of the same song (a WAV file,
// or raw interleaved floats as --write writes them). Prints "identical: N frames" and exits 0,
// or names the first frame that differs and exits 1.
// --set parameters are set by name at frame 0 of the first block, before the notes; --set-at
// ones at a frame of the song, in the block that holds it. --follow keeps the host's copy of
// every parameter from the values it reads at the start, its own changes and the plugin's value
// events, and fails unless the copy equals the plugin's values at the end. --new-threads
// processes every block on a new thread. Where the host can count them (see play_support.h),
// any allocation in the plugin's process calls fails the run.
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

#include "clap_host_parts.h"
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
  const PlayArgs args = parsePlayArgs(argc, argv,
                                      "usage: clap_play PLUGIN.clap EVENTS REFERENCE RATE BLOCK [--bank PATH] [--set NAME=VALUE]... "
                                      "[--set-at FRAME:NAME=VALUE]... [--save-patches FILE] [--write OUT.raw] [--follow] [--new-threads]",
                                      true);
  const std::string& pluginPath = args.plugin;

  // The entry is a table the library exports under the name of a function.
  auto* entry = pluginFunction<const clap_plugin_entry_t>(loadPlugin(pluginPath), "clap_entry");
  if (!entry || !entry->init(pluginPath.c_str())) die(pluginPath + ": no CLAP entry");
  auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  if (!factory || factory->get_plugin_count(factory) != 1) die("expected one plugin in the factory");
  const clap_plugin_descriptor_t* descriptor = factory->get_plugin_descriptor(factory, 0);
  clap_host_t host = claphost::plainHost("clap_play");
  const clap_plugin_t* plugin = factory->create_plugin(factory, &host, descriptor->id);
  if (!plugin || !plugin->init(plugin)) die("the plugin does not start");
  auto* params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
  auto* state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
  if (!params || !state) die("the plugin has no parameters or no state");

  if (!args.bank.empty()) {
    // The bank file chosen, as a saved project holding only its path would bring it back.
    claphost::Bytes saved;
    saved.data = stateWith("bank", args.bank);
    clap_istream_t in{&saved, claphost::readBytes};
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
  Follow copy;
  for (uint32_t i = 0; i < params->count(plugin); ++i) {
    clap_param_info_t info{};
    double v = 0;
    if (!params->get_info(plugin, i, &info) || !params->get_value(plugin, info.id, &v)) die("a parameter cannot be read");
    if (info.id >= copy.values.size()) copy.values.resize(info.id + 1);
    copy.values[info.id] = v;
  }

  if (!plugin->activate(plugin, args.rate, 1, args.block) || !plugin->start_processing(plugin))
    die("the plugin does not activate");
  clap_output_events_t outEvents{&copy, pushValue};
  const std::vector<float> out = playBlocks(args, [&](const Block& b) {
    InputEvents in;
    in.list.ctx = &in;
    for (const Event& e : b.events)
      in.midi.push_back({{sizeof(clap_event_midi_t), uint32_t(e.frame - b.start), CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0},
                         0,
                         {e.bytes[0], e.bytes[1], e.bytes[2]}});
    for (const TimedSet& t : b.sets) {
      in.params.push_back(valueEvent(uint32_t(t.frame - b.start), idOf(t.name), t.value));
      copy.values[in.params.back().param_id] = t.value;
    }
    // Every event in time order, a frame's parameter changes before its MIDI messages.
    for (auto& p : in.params) in.order.push_back(&p.header);
    for (auto& m : in.midi) in.order.push_back(&m.header);
    std::stable_sort(in.order.begin(), in.order.end(),
                     [](const clap_event_header_t* x, const clap_event_header_t* y) { return x->time < y->time; });
    float* channels[2] = {b.channels[0], b.channels[1]};
    clap_audio_buffer_t output{channels, nullptr, 2, 0, 0};
    clap_process_t process{};
    process.steady_time = int64_t(b.start);
    process.frames_count = b.frames;
    process.audio_outputs = &output;
    process.audio_outputs_count = 1;
    process.in_events = &in.list;
    process.out_events = &outEvents;
    clap_process_status status;
    {
      const AudioCall call;
      status = plugin->process(plugin, &process);
    }
    if (status == CLAP_PROCESS_ERROR) die("process failed");
  });

  if (!args.savePatches.empty()) {
    claphost::Bytes saved;
    clap_ostream_t stream{&saved, claphost::writeBytes};
    if (!state->save(plugin, &stream)) die("the plugin did not save its state");
    std::ofstream(args.savePatches, std::ios::binary) << stateValue(saved.data, "patches");
  }
  int followed = 0;
  if (args.follow) {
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

  return finishPlay(args, out, followed);
}
