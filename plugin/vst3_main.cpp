// The VST3 entry: the framework's VST3 plugin, with each parameter change applied at its frame and MIDI program changes taken as the channels' program parameters.
// The framework applies a block's first parameter value before the block and its last after
// it, and merges the MIDI controllers a host sends as parameters into the block's notes out of
// order when they fall between them. This entry sets the framework's processor to pass every
// point of every parameter queue with its frame to the plugin class (through a TimedBlock)
// before the framework runs, the controllers among them as MIDI messages, which the framework
// then does not see; and it maps the host's MIDI program change of channel N (VST3 hands those
// to a parameter the plugin names) to the parameter chN.program, which the framework's own
// mapping leaves out. Where the editor's window could not draw, the host is given no view
// rather than one that fails.
#define GetPluginFactory bw_framework_GetPluginFactory
#include "DistrhoPluginMain.cpp"
#undef GetPluginFactory

#include <algorithm>
#include <cmath>

#include "plugin/format_link.h"
#if BW_PLUGIN_UI
#include "plugin/ui/editor_probe.h"
#endif

START_NAMESPACE_DISTRHO

namespace {

constexpr int16_t kProgramChangeController = 130;  // VST3's number for the MIDI program change

// The plain value the framework makes of a normalized one, for parameter index.
float plainValue(uint32_t index, double normalized) {
  const ParamInfo info = paramInfo(index);
  const float low = float(info.low), high = float(info.high);
  const float value = normalized <= 0.0 ? low : normalized >= 1.0 ? high : float(normalized * (high - low) + low);
  if (info.values.count == 2) return value > low + (high - low) / 2.f ? high : low;
  return std::round(value);
}

v3_result V3_API noInterface(void*, const v3_tuid, void** iface) {
  *iface = nullptr;
  return V3_NO_INTERFACE;
}

// The host's parameter changes without the MIDI controllers, which the entry has taken.
struct Remaining {
  v3_param_changes_cpp* table;
  v3_param_changes** host;
  int32_t kept[kMaxTimedParams];
  int32_t count;
  static int32_t V3_API size(void* self) { return static_cast<Remaining*>(self)->count; }
  static v3_param_value_queue** V3_API get(void* self, int32_t i) {
    auto* r = static_cast<Remaining*>(self);
    if (i < 0 || i >= r->count) return nullptr;
    return v3_cpp_obj(r->host)->get_param_data(r->host, r->kept[i]);
  }
  static v3_param_value_queue** V3_API add(void* self, v3_param_id* id, int32_t* index) {
    auto* r = static_cast<Remaining*>(self);
    return v3_cpp_obj(r->host)->add_param_data(r->host, id, index);
  }
};

// The MIDI message a controller parameter carries, as the framework makes it.
void controllerMessage(TimedParam& t, v3_param_id id, double normalized) {
  const uint32_t k = id - kVst3InternalParameterMidiCC_start, channel = k / 130, cc = k % 130;
  const int value = std::max(0, std::min(127, int(normalized * 127)));
  if (cc == 128) {
    t.midiSize = 2;
    t.midi[0] = uint8_t(0xD0 | channel);
    t.midi[1] = uint8_t(value);
  } else if (cc == 129) {
    const int bend = std::max(0, std::min(16383, int(normalized * 16384)));
    t.midiSize = 3;
    t.midi[0] = uint8_t(0xE0 | channel);
    t.midi[1] = uint8_t(bend & 0x7f);
    t.midi[2] = uint8_t(bend >> 7);
  } else {
    t.midiSize = 3;
    t.midi[0] = uint8_t(0xB0 | channel);
    t.midi[1] = uint8_t(cc);
    t.midi[2] = uint8_t(value);
  }
}

v3_param_changes_cpp remainingTable = [] {
  v3_param_changes_cpp t{};
  t.query_interface = noInterface;
  t.ref = dpf_static_ref;
  t.unref = dpf_static_unref;
  t.changes = {Remaining::size, Remaining::get, Remaining::add};
  return t;
}();

v3_result V3_API process(void* self, v3_process_data* data) {
  PluginVst3* const vst3 = (*static_cast<dpf_audio_processor**>(self))->vst3;
  if (!vst3) return dpf_audio_processor::process(self, data);  // not initialised: the framework says so
  // The instance's own block, made with it: nothing here asks for memory.
  FormatLink& link = formatLinkOf(vst3->getInstancePointer());
  TimedBlock& block = link.block;
  Remaining remaining;  // on the stack, its list filled only as far as it is read
  remaining.table = &remainingTable;
  block.count = 0;
  v3_param_changes** hostChanges = data ? data->input_params : nullptr;
  if (hostChanges) {
    remaining.host = hostChanges;
    remaining.count = 0;
    for (int32_t i = 0, n = v3_cpp_obj(hostChanges)->get_param_count(hostChanges); i < n; ++i) {
      v3_param_value_queue** queue = v3_cpp_obj(hostChanges)->get_param_data(hostChanges, i);
      if (!queue) break;
      const v3_param_id id = v3_cpp_obj(queue)->get_param_id(queue);
      const bool controller = id >= kVst3InternalParameterMidiCC_start && id < kVst3InternalParameterMidiCC_end;
      if (!controller && remaining.count < int32_t(kMaxTimedParams)) remaining.kept[remaining.count++] = i;
      if (!controller && (id < kVst3InternalParameterCount || id - kVst3InternalParameterCount >= kParamCount)) continue;
      const uint32_t index = id - kVst3InternalParameterCount;
      for (int32_t j = 0, points = v3_cpp_obj(queue)->get_point_count(queue); j < points; ++j) {
        int32_t offset = 0;
        double normalized = 0;
        if (v3_cpp_obj(queue)->get_point(queue, j, &offset, &normalized) != V3_OK) break;
        if (block.count == kMaxTimedParams) break;
        // In frame order, each queue's points in their own order.
        const uint32_t frame = offset < 0 ? 0 : uint32_t(offset);
        uint32_t at = block.count++;
        for (; at > 0 && block.timed[at - 1].frame > frame; --at) block.timed[at] = block.timed[at - 1];
        TimedParam& t = block.timed[at];
        t = {frame, controller ? 0 : index, controller ? 0.f : plainValue(index, normalized), false, false};
        if (controller) controllerMessage(t, id, normalized);
      }
    }
    data->input_params = reinterpret_cast<v3_param_changes**>(&remaining);
  }
  v3_result result;
  {
    const Processing processing(link);
    result = dpf_audio_processor::process(self, data);
  }
  block.count = 0;
  if (hostChanges) data->input_params = hostChanges;
  return result;
}

v3_result V3_API controllerAssignment(void* self, int32_t bus, int16_t channel, int16_t cc, v3_param_id* id) {
  if (cc == kProgramChangeController && bus == 0 && channel >= 0 && channel < 16) {
    *id = kVst3InternalParameterCount + kParamFirstChannelProgram + uint32_t(channel);
    return V3_TRUE;
  }
  return dpf_midi_mapping::get_midi_controller_assignment(self, bus, channel, cc, id);
}

void takeOver(const v3_tuid iid, void** iface);

#if BW_PLUGIN_UI
// Where the window could not draw (no display with OpenGL), the host is given no view.
v3_plugin_view** V3_API createView(void* self, const char* name) {
  if (!editorCanDraw()) return nullptr;
  return dpf_edit_controller::create_view(self, name);
}
#endif

v3_result V3_API controllerInterface(void* self, const v3_tuid iid, void** iface) {
  const v3_result result = dpf_edit_controller::query_interface_edit_controller(self, iid, iface);
  if (result == V3_OK) takeOver(iid, iface);
  return result;
}

v3_result V3_API componentInterface(void* self, const v3_tuid iid, void** iface) {
  const v3_result result = dpf_component::query_interface_component(self, iid, iface);
  if (result == V3_OK) takeOver(iid, iface);
  return result;
}

// Points the framework's objects that the host is handed at this entry's functions.
void takeOver(const v3_tuid iid, void** iface) {
  if (!iface || !*iface) return;
  if (v3_tuid_match(iid, v3_audio_processor_iid)) (*static_cast<dpf_audio_processor**>(*iface))->proc.process = process;
  if (v3_tuid_match(iid, v3_midi_mapping_iid))
    (*static_cast<dpf_midi_mapping**>(*iface))->map.get_midi_controller_assignment = controllerAssignment;
  if (v3_tuid_match(iid, v3_edit_controller_iid)) {
    (*static_cast<dpf_edit_controller**>(*iface))->query_interface = controllerInterface;
#if BW_PLUGIN_UI
    (*static_cast<dpf_edit_controller**>(*iface))->ctrl.create_view = createView;
#endif
  }
}

v3_result V3_API createInstance(void* self, const v3_tuid classId, const v3_tuid iid, void** instance) {
  const v3_result result = dpf_factory::create_instance(self, classId, iid, instance);
  if (result == V3_OK && instance && *instance && v3_tuid_match(classId, *(const v3_tuid*)&dpf_tuid_class))
    (*static_cast<dpf_component**>(*instance))->query_interface = componentInterface;
  return result;
}

}  // namespace

END_NAMESPACE_DISTRHO

DISTRHO_PLUGIN_EXPORT const void* GetPluginFactory(void);

const void* GetPluginFactory(void) {
  USE_NAMESPACE_DISTRHO;
  const void* factory = bw_framework_GetPluginFactory();
  (*static_cast<dpf_factory* const*>(factory))->v1.create_instance = createInstance;
  return factory;
}
