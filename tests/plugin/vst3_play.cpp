// A small VST3 host for the instrument's tests: plays the notes of timed MIDI events through a plugin and compares its output with a render.
// Usage: vst3_play PLUGIN.so EVENTS REFERENCE.wav RATE BLOCK [--bank PATH]
// VST3 carries notes as events; programs and controllers do not travel as MIDI, so the song
// must play on program 0 without controllers. Prints "identical: N frames" and exits 0, or
// names the first frame that differs and exits 1.
#include <dlfcn.h>

#include <string>
#include <vector>

#include "play_support.h"
#include "travesty/audio_processor.h"
#include "travesty/base.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/events.h"
#include "travesty/factory.h"

namespace {

v3_result V3_API noInterface(void*, const v3_tuid, void** obj) {
  *obj = nullptr;
  return V3_NO_INTERFACE;
}
uint32_t V3_API oneRef(void*) { return 1; }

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

// Parameter changes the plugin reports: none are kept.
struct NoChanges {
  v3_param_changes_cpp* table;
  static int32_t V3_API count(void*) { return 0; }
  static v3_param_value_queue** V3_API get(void*, int32_t) { return nullptr; }
  static v3_param_value_queue** V3_API add(void*, v3_param_id*, int32_t*) { return nullptr; }
};

struct StreamTable : v3_funknown {
  v3_bstream stream;
};

// A stream over bytes held in memory.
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) die("usage: vst3_play PLUGIN.so EVENTS REFERENCE.wav RATE BLOCK [--bank PATH]");
  const std::vector<Event> events = readEvents(argv[2]);
  const std::vector<float> reference = readFloatWav(argv[3]);
  const double rate = std::atof(argv[4]);
  const int32_t block = std::atoi(argv[5]);
  const std::string bank = argc >= 8 && std::string(argv[6]) == "--bank" ? argv[7] : "";

  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) die(dlerror());
  auto moduleEntry = reinterpret_cast<bool (*)(void*)>(dlsym(lib, "ModuleEntry"));
  auto getFactory = reinterpret_cast<v3_plugin_factory** (*)()>(dlsym(lib, "GetPluginFactory"));
  if (!moduleEntry || !getFactory || !moduleEntry(lib)) die("no VST3 entry points");
  v3_plugin_factory** factory = getFactory();
  v3_tuid classId{};
  bool found = false;
  for (int32_t i = 0; i < v3_cpp_obj(factory)->num_classes(factory); ++i) {
    v3_class_info info{};
    v3_cpp_obj(factory)->get_class_info(factory, i, &info);
    if (std::strcmp(info.category, "Audio Module Class") == 0) {
      std::memcpy(classId, info.class_id, sizeof classId);
      found = true;
    }
  }
  if (!found) die("no audio module in the factory");
  v3_component** component = nullptr;
  if (v3_cpp_obj(factory)->create_instance(factory, classId, v3_component_iid, reinterpret_cast<void**>(&component)) !=
          V3_OK ||
      !component)
    die("the plugin does not start");
  if (v3_cpp_obj_initialize(component, nullptr) != V3_OK) die("the plugin does not initialise");
  v3_audio_processor** processor = nullptr;
  if (v3_cpp_obj_query_interface(component, v3_audio_processor_iid, &processor) != V3_OK || !processor)
    die("no audio processor");

  StreamTable streamTable{};
  streamTable.query_interface = noInterface;
  streamTable.ref = oneRef;
  streamTable.unref = oneRef;
  streamTable.stream = {Stream::read, Stream::write, Stream::seek, Stream::tell};
  if (!bank.empty()) {
    Stream saved{&streamTable, stateWith("bank", bank)};
    v3_bstream** s = reinterpret_cast<v3_bstream**>(&saved);
    if (v3_cpp_obj(component)->set_state(component, s) != V3_OK) die("the plugin refused the bank state");
  }

  v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, block, rate};
  if (v3_cpp_obj(processor)->setup_processing(processor, &setup) != V3_OK) die("setup_processing failed");
  v3_cpp_obj(component)->activate_bus(component, V3_AUDIO, V3_OUTPUT, 0, true);
  v3_cpp_obj(component)->activate_bus(component, V3_EVENT, V3_INPUT, 0, true);
  v3_cpp_obj(component)->set_active(component, true);
  v3_cpp_obj(processor)->set_processing(processor, true);

  v3_event_list_cpp listTable{};
  listTable.query_interface = noInterface;
  listTable.ref = oneRef;
  listTable.unref = oneRef;
  listTable.list = {EventList::count, EventList::get, EventList::add};
  v3_param_changes_cpp changesTable{};
  changesTable.query_interface = noInterface;
  changesTable.ref = oneRef;
  changesTable.unref = oneRef;
  changesTable.changes = {NoChanges::count, NoChanges::get, NoChanges::add};
  NoChanges outChanges{&changesTable};
  const uint64_t total = reference.size() / 2;
  std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block)), out;
  out.reserve(reference.size());
  float* channels[2] = {left.data(), right.data()};
  v3_audio_bus_buffers output{};
  output.num_channels = 2;
  output.channel_buffers_32 = channels;
  size_t next = 0;
  for (uint64_t start = 0; start < total; start += uint64_t(block)) {
    const int32_t n = int32_t(total - start < uint64_t(block) ? total - start : uint64_t(block));
    EventList list{&listTable, {}};
    while (next < events.size() && events[next].frame < start + uint64_t(n)) {
      const Event& e = events[next++];
      const int kind = e.bytes[0] >> 4;
      if (kind != 0x9 && kind != 0x8) continue;
      v3_event v{};
      v.sample_offset = int32_t(e.frame - start);
      if (kind == 0x9 && e.bytes[2] > 0) {
        v.type = V3_EVENT_NOTE_ON;
        v.note_on = {int16_t(e.bytes[0] & 15), int16_t(e.bytes[1]), 0.0f, float(e.bytes[2]) / 127.0f, 0, -1};
      } else {
        v.type = V3_EVENT_NOTE_OFF;
        v.note_off = {int16_t(e.bytes[0] & 15), int16_t(e.bytes[1]), float(e.bytes[2]) / 127.0f, -1, 0.0f};
      }
      list.events.push_back(v);
    }
    v3_process_data data{};
    data.process_mode = V3_REALTIME;
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.nframes = n;
    data.num_output_buses = 1;
    data.outputs = &output;
    data.input_events = reinterpret_cast<v3_event_list**>(&list);
    data.output_params = reinterpret_cast<v3_param_changes**>(&outChanges);
    if (v3_cpp_obj(processor)->process(processor, &data) != V3_OK) die("process failed");
    for (int32_t i = 0; i < n; ++i) {
      out.push_back(left[size_t(i)]);
      out.push_back(right[size_t(i)]);
    }
  }
  v3_cpp_obj(processor)->set_processing(processor, false);
  v3_cpp_obj(component)->set_active(component, false);
  v3_cpp_obj_terminate(component);
  v3_cpp_obj_unref(processor);
  v3_cpp_obj_unref(component);
  v3_cpp_obj_unref(factory);
  if (auto moduleExit = reinterpret_cast<bool (*)()>(dlsym(lib, "ModuleExit"))) moduleExit();
  return compareWithRender(out, reference);
}
