// A small VST3 host for the instrument's tests: plays timed MIDI events through a plugin as a VST3 host carries them and compares its output with a render.
// Usage: vst3_play PLUGIN EVENTS REFERENCE RATE BLOCK [--bank PATH] [--set NAME=VALUE]...
//                  [--set-at FRAME:NAME=VALUE]... [--write OUT.raw] [--follow] [--new-threads]
// Notes travel as note events; controllers and program changes as the parameters the plugin's
// MIDI mapping assigns them, as a VST3 host sends a MIDI track's. REFERENCE is the float render
// (a WAV file, or raw interleaved floats as --write writes them). Prints "identical: N frames"
// and exits 0, or names the first frame that differs and exits 1. --set parameters are set by
// name at frame 0 of the first block, --set-at ones at a frame of the song; --follow keeps the
// host's copy of every parameter from the plugin's saved values at the start, its own changes
// and the plugin's reported changes, and fails unless the copy equals the saved values at the end.
// --new-threads processes every block on a new thread. Where the host can count them (see
// play_support.h), any allocation in the plugin's process calls fails the run.
#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "play_support.h"
#include "vst3_host_parts.h"
#include "travesty/audio_processor.h"
#include "travesty/base.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/events.h"
#include "travesty/factory.h"

namespace {

using v3host::noInterface;
using v3host::oneRef;

template <typename Table>
void plainUnknown(Table& t) {
  t.query_interface = noInterface;
  t.ref = oneRef;
  t.unref = oneRef;
}

// The events of one process call; the object's first member is its table of functions.
struct EventList {
  v3_event_list_cpp* table;
  std::vector<v3_event> events;
  static uint32_t V3_API count(void* self) { return uint32_t(static_cast<EventList*>(self)->events.size()); }
  static v3_result V3_API get(void* self, int32_t i, v3_event* e) {
    *e = static_cast<EventList*>(self)->events[size_t(i)];
    return V3_OK;
  }
  static v3_result V3_API add(void*, v3_event*) { return V3_NOT_IMPLEMENTED; }
};

// One parameter's points in a block, in time order.
struct Queue {
  v3_param_value_queue_cpp* table;
  v3_param_id id;
  std::vector<std::pair<int32_t, double>> points;
  static v3_param_id V3_API paramId(void* self) { return static_cast<Queue*>(self)->id; }
  static int32_t V3_API count(void* self) { return int32_t(static_cast<Queue*>(self)->points.size()); }
  static v3_result V3_API get(void* self, int32_t i, int32_t* offset, double* value) {
    const auto& p = static_cast<Queue*>(self)->points[size_t(i)];
    *offset = p.first;
    *value = p.second;
    return V3_OK;
  }
  static v3_result V3_API add(void* self, int32_t offset, double value, int32_t* index) {
    const HostCallback host;
    auto& points = static_cast<Queue*>(self)->points;
    points.emplace_back(offset, value);
    if (index) *index = int32_t(points.size() - 1);
    return V3_OK;
  }
};

// Parameter changes, to the plugin or from it: a queue per parameter.
struct Changes {
  v3_param_changes_cpp* table;
  v3_param_value_queue_cpp* queueTable;
  std::deque<Queue> queues;
  Queue& of(v3_param_id id) {
    for (Queue& q : queues)
      if (q.id == id) return q;
    return queues.emplace_back(Queue{queueTable, id, {}});
  }
  static int32_t V3_API count(void* self) { return int32_t(static_cast<Changes*>(self)->queues.size()); }
  static v3_param_value_queue** V3_API get(void* self, int32_t i) {
    return reinterpret_cast<v3_param_value_queue**>(&static_cast<Changes*>(self)->queues[size_t(i)]);
  }
  static v3_param_value_queue** V3_API add(void* self, v3_param_id* id, int32_t* index) {
    const HostCallback host;
    auto* c = static_cast<Changes*>(self);
    Queue& q = c->of(*id);
    if (index)
      for (size_t i = 0; i < c->queues.size(); ++i)
        if (&c->queues[i] == &q) *index = int32_t(i);
    return reinterpret_cast<v3_param_value_queue**>(&q);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const PlayArgs args = parsePlayArgs(argc, argv,
                                      "usage: vst3_play PLUGIN EVENTS REFERENCE RATE BLOCK [--bank PATH] [--set NAME=VALUE]... "
                                      "[--set-at FRAME:NAME=VALUE]... [--write OUT.raw] [--follow] [--new-threads]",
                                      false);

  v3host::Module module;
  std::string error;
  if (!v3host::openModule(args.plugin, nullptr, module, error)) die(args.plugin + ": " + error);
  v3_component** component = module.component;
  v3_audio_processor** processor = nullptr;
  v3_edit_controller** controller = nullptr;
  v3_midi_mapping_cpp** mapping = nullptr;
  if (v3_cpp_obj_query_interface(component, v3_audio_processor_iid, &processor) != V3_OK || !processor)
    die("no audio processor");
  if (v3_cpp_obj_query_interface(component, v3_edit_controller_iid, &controller) != V3_OK || !controller)
    die("no edit controller");
  if (v3_cpp_obj_query_interface(controller, v3_midi_mapping_iid, &mapping) != V3_OK || !mapping)
    die("no MIDI mapping");

  // The parameters by name, as the host lists them.
  std::map<std::string, v3_param_id> idOf;
  std::map<v3_param_id, std::string> symbolOf;
  for (int32_t i = 0; i < v3_cpp_obj(controller)->get_parameter_count(controller); ++i) {
    v3_param_info info{};
    if (v3_cpp_obj(controller)->get_parameter_info(controller, i, &info) != V3_OK) continue;
    std::string name;
    for (int k = 0; k < 128 && info.title[k]; ++k) name += char(info.title[k]);
    idOf[name] = info.param_id;
    std::replace(name.begin(), name.end(), '.', '_');
    symbolOf[info.param_id] = name;
  }
  auto idNamed = [&](const std::string& name) {
    auto at = idOf.find(name);
    if (at == idOf.end()) die("no parameter " + name);
    return at->second;
  };
  auto assigned = [&](int channel, int cc) {
    v3_param_id id = 0;
    if ((*mapping)->map.get_midi_controller_assignment(mapping, 0, int16_t(channel), int16_t(cc), &id) != V3_TRUE)
      die("MIDI controller " + std::to_string(cc) + " of channel " + std::to_string(channel + 1) + " is not mapped");
    return id;
  };

  auto saved = [&] {
    std::string state;
    if (!v3host::saveState(component, state)) die("the plugin did not save its state");
    return v3host::savedValues(state);
  };
  if (!args.bank.empty()) {
    v3host::Stream state{&v3host::streamTable, stateWith("bank", args.bank)};
    if (v3_cpp_obj(component)->set_state(component, reinterpret_cast<v3_bstream**>(&state)) != V3_OK)
      die("the plugin refused the bank state");
  }
  std::map<std::string, double> copy = saved();
  size_t told = 0;

  if (!v3host::startProcessing(component, processor, int32_t(args.block), args.rate, true)) die("setup_processing failed");

  v3_event_list_cpp listTable{};
  plainUnknown(listTable);
  listTable.list = {EventList::count, EventList::get, EventList::add};
  v3_param_changes_cpp changesTable{};
  plainUnknown(changesTable);
  changesTable.changes = {Changes::count, Changes::get, Changes::add};
  v3_param_value_queue_cpp queueTable{};
  plainUnknown(queueTable);
  queueTable.queue = {Queue::paramId, Queue::count, Queue::get, Queue::add};
  const std::vector<float> out = playBlocks(args, [&](const Block& b) {
    EventList list{&listTable, {}};
    Changes in{&changesTable, &queueTable, {}}, fromPlugin{&changesTable, &queueTable, {}};
    for (const TimedSet& s : b.sets) {
      const v3_param_id id = idNamed(s.name);
      in.of(id).points.emplace_back(int32_t(s.frame - b.start),
                                    v3_cpp_obj(controller)->plain_parameter_to_normalised(controller, id, s.value));
      copy[symbolOf[id]] = s.value;
    }
    for (const Event& e : b.events) {
      const int kind = e.bytes[0] >> 4, channel = e.bytes[0] & 15;
      const int32_t offset = int32_t(e.frame - b.start);
      if (kind == 0xB) {
        in.of(assigned(channel, e.bytes[1])).points.emplace_back(offset, e.bytes[2] / 127.0);
        continue;
      }
      if (kind == 0xC) {
        const v3_param_id id = assigned(channel, 130);
        in.of(id).points.emplace_back(offset, e.bytes[1] / 127.0);
        copy[symbolOf[id]] = e.bytes[1];
        continue;
      }
      if (kind != 0x9 && kind != 0x8) continue;
      v3_event v{};
      v.sample_offset = offset;
      if (kind == 0x9 && e.bytes[2] > 0) {
        v.type = V3_EVENT_NOTE_ON;
        v.note_on = {int16_t(channel), int16_t(e.bytes[1]), 0.0f, float(e.bytes[2]) / 127.0f, 0, -1};
      } else {
        v.type = V3_EVENT_NOTE_OFF;
        v.note_off = {int16_t(channel), int16_t(e.bytes[1]), float(e.bytes[2]) / 127.0f, -1, 0.0f};
      }
      list.events.push_back(v);
    }
    v3host::StereoCall call(b.channels[0], b.channels[1], int32_t(b.frames));
    v3_process_data& data = call.data;
    data.input_events = reinterpret_cast<v3_event_list**>(&list);
    data.input_params = reinterpret_cast<v3_param_changes**>(&in);
    data.output_params = reinterpret_cast<v3_param_changes**>(&fromPlugin);
    v3_result result;
    {
      const AudioCall inPlugin;
      result = v3_cpp_obj(processor)->process(processor, &data);
    }
    if (result != V3_OK) die("process failed");
    for (const Queue& q : fromPlugin.queues) {
      if (q.points.empty() || !symbolOf.count(q.id)) continue;
      copy[symbolOf[q.id]] =
          std::round(v3_cpp_obj(controller)->normalised_parameter_to_plain(controller, q.id, q.points.back().second));
      ++told;
    }
  });
  int followed = 0;
  if (args.follow) {
    for (const auto& [symbol, value] : saved())
      if (copy[symbol] != value) {
        std::printf("the host's %s is %g, the plugin's %g (%zu changes told)\n", symbol.c_str(), copy[symbol], value, told);
        followed = 1;
        break;
      }
    if (followed == 0) std::printf("the host's values follow the plugin's: %zu changes told\n", told);
  }
  v3host::stopProcessing(component, processor);
  v3_cpp_obj_unref(mapping);
  v3_cpp_obj_unref(controller);
  v3_cpp_obj_unref(processor);
  v3host::closeModule(module);
  return finishPlay(args, out, followed);
}
