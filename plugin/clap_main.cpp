// The CLAP entry: the framework's CLAP plugin, with each parameter change applied at its frame and the values the instrument changes itself told to the host.
// The framework hands parameter events to the plugin before the block, without their time, and
// tells a CLAP host only of output parameters. This entry wraps its plugin: it passes every
// parameter event of a block with its frame to the plugin class (through FormatLink), and after
// each block sends the host a value event for every parameter the instrument changed itself
// (the patch that edit.program chose, a bank that arrived), handing the same values back to the
// framework at the next block so its own copies (and an editor's controls) follow. Events the
// framework would misread reach it as nothing: another space's events (it reads every event by
// its type alone), modulation, gestures and the transport (which it reads as MIDI), and
// parameter values for parameters it does not have (it writes them past the end of its table).
// Where the editor's window could not draw, the host is refused one rather than given one that
// fails.
#define clap_entry bw_framework_clap_entry
#include "DistrhoPluginMain.cpp"
#undef clap_entry

#include <cstring>
#include <new>

#include "plugin/format_link.h"
#if BW_PLUGIN_UI
#include "plugin/ui/editor_probe.h"
#endif

namespace {

struct Wrapped {
  clap_plugin_t outer;  // first: the host's pointer is the wrapper's
  const clap_plugin_t* inner = nullptr;
  const clap_plugin_params_t* innerParams = nullptr;
  clap_plugin_params_t params{};
  const clap_plugin_gui_t* innerGui = nullptr;
  clap_plugin_gui_t gui{};
  FormatLink link;
  // The input list the framework sees: the echoes first, then the host's events.
  const clap_input_events_t* hostIn = nullptr;
  clap_input_events_t in{};
  clap_event_param_value_t echoes[kParamCount];
  uint32_t echoCount = 0;
  bool echoWaiting[kParamCount] = {};
  double echoValue[kParamCount] = {};
};

Wrapped* wrapped(const clap_plugin_t* plugin) { return reinterpret_cast<Wrapped*>(const_cast<clap_plugin_t*>(plugin)); }

uint32_t CLAP_ABI inSize(const clap_input_events_t* list) {
  const Wrapped* w = static_cast<const Wrapped*>(list->ctx);
  return w->echoCount + (w->hostIn ? w->hostIn->size(w->hostIn) : 0);
}

// An event the framework passes over.
const clap_event_note_t kNothing = {
    {sizeof(clap_event_note_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_CHOKE, 0}, -1, 0, 0, 0, 0.0};

const clap_event_header_t* sound(const clap_event_header_t* h) {
  if (!h || h->space_id != CLAP_CORE_EVENT_SPACE_ID) return &kNothing.header;
  // Modulation, gestures and the transport, which the framework reads as MIDI.
  if (h->type == CLAP_EVENT_PARAM_MOD || h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
      h->type == CLAP_EVENT_PARAM_GESTURE_END || h->type == CLAP_EVENT_TRANSPORT)
    return &kNothing.header;
  if (h->type == CLAP_EVENT_PARAM_VALUE &&
      (h->size != sizeof(clap_event_param_value_t) ||
       reinterpret_cast<const clap_event_param_value_t*>(h)->param_id >= kParamCount))
    return &kNothing.header;
  return h;
}

const clap_event_header_t* CLAP_ABI inGet(const clap_input_events_t* list, uint32_t index) {
  const Wrapped* w = static_cast<const Wrapped*>(list->ctx);
  if (index < w->echoCount) return &w->echoes[index].header;
  return w->hostIn ? sound(w->hostIn->get(w->hostIn, index - w->echoCount)) : nullptr;
}

// The host's events of a flush, as the framework may read them.
struct FlushIn {
  const clap_input_events_t* host;
  static uint32_t CLAP_ABI size(const clap_input_events_t* list) {
    const auto* f = static_cast<const FlushIn*>(list->ctx);
    return f->host->size(f->host);
  }
  static const clap_event_header_t* CLAP_ABI get(const clap_input_events_t* list, uint32_t index) {
    const auto* f = static_cast<const FlushIn*>(list->ctx);
    return sound(f->host->get(f->host, index));
  }
};

clap_event_param_value_t valueEvent(uint32_t time, clap_id id, double value) {
  return {{sizeof(clap_event_param_value_t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0},
          id, nullptr, -1, -1, -1, -1, value};
}

// Sends the host a value event for each parameter the instrument changed, and keeps the value
// to hand back to the framework at the next block.
void tellHost(Wrapped& w, const clap_output_events_t* out, uint32_t time) {
  for (uint32_t i = 0; i < kParamCount; ++i) {
    if (!w.link.changed[i].exchange(false, std::memory_order_acq_rel)) continue;
    double value = 0;
    if (!w.innerParams || !w.innerParams->get_value(w.inner, i, &value)) continue;
    w.echoWaiting[i] = true;
    w.echoValue[i] = value;
    if (!out) continue;
    const clap_event_param_value_t event = valueEvent(time, i, value);
    out->try_push(out, &event.header);
  }
}

clap_process_status CLAP_ABI process(const clap_plugin_t* plugin, const clap_process_t* process) {
  Wrapped& w = *wrapped(plugin);
  TimedBlock& block = w.link.block;
  block.count = 0;
  w.echoCount = 0;
  for (uint32_t i = 0; i < kParamCount; ++i) {
    if (!w.echoWaiting[i]) continue;
    w.echoWaiting[i] = false;
    w.echoes[w.echoCount++] = valueEvent(0, i, w.echoValue[i]);
    if (block.count < kMaxTimedParams)
      block.timed[block.count++] = {0, i, float(w.echoValue[i]), true, false};
  }
  w.hostIn = process->in_events;
  if (const clap_input_events_t* in = process->in_events) {
    for (uint32_t i = 0, n = in->size(in); i < n && block.count < kMaxTimedParams; ++i) {
      const clap_event_header_t* h = in->get(in, i);
      if (!h || h->space_id != CLAP_CORE_EVENT_SPACE_ID || h->type != CLAP_EVENT_PARAM_VALUE ||
          h->size != sizeof(clap_event_param_value_t))
        continue;
      const auto* e = reinterpret_cast<const clap_event_param_value_t*>(h);
      if (e->param_id >= kParamCount) continue;
      // Events come in time order; a late one stays at the latest frame seen.
      uint32_t frame = h->time;
      if (block.count > 0 && frame < block.timed[block.count - 1].frame) frame = block.timed[block.count - 1].frame;
      block.timed[block.count++] = {frame, e->param_id, float(e->value), false, false};
    }
  }
  clap_process_t copy = *process;
  w.in = {&w, inSize, inGet};
  copy.in_events = &w.in;
  clap_process_status status;
  {
    const Processing processing(w.link);
    status = w.inner->process(w.inner, &copy);
  }
  block.count = 0;
  tellHost(w, process->out_events, process->frames_count > 0 ? process->frames_count - 1 : 0);
  return status;
}

// Outside processing the host flushes parameters through here; the instrument's own changes
// go back the same way.
void CLAP_ABI flush(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out) {
  Wrapped& w = *wrapped(plugin);
  FlushIn filtered{in};
  const clap_input_events_t list{&filtered, FlushIn::size, FlushIn::get};
  w.innerParams->flush(w.inner, in ? &list : nullptr, out);
  tellHost(w, out, 0);
}

#if BW_PLUGIN_UI
// Where the window could not draw (no display with OpenGL), the host is told it cannot have one.
bool CLAP_ABI guiCreate(const clap_plugin_t* plugin, const char* api, bool floating) {
  Wrapped& w = *wrapped(plugin);
  if (!editorCanDraw()) return false;
  return w.innerGui->create(w.inner, api, floating);
}
#endif

const void* CLAP_ABI getExtension(const clap_plugin_t* plugin, const char* id) {
  Wrapped& w = *wrapped(plugin);
  const void* ext = w.inner->get_extension(w.inner, id);
#if BW_PLUGIN_UI
  if (ext && std::strcmp(id, CLAP_EXT_GUI) == 0) {
    w.innerGui = static_cast<const clap_plugin_gui_t*>(ext);
    w.gui = *w.innerGui;
    w.gui.create = guiCreate;
    return &w.gui;
  }
#endif
  if (!ext || std::strcmp(id, CLAP_EXT_PARAMS) != 0) return ext;
  w.innerParams = static_cast<const clap_plugin_params_t*>(ext);
  w.params = *w.innerParams;
  w.params.flush = flush;
  return &w.params;
}

void CLAP_ABI destroy(const clap_plugin_t* plugin) {
  Wrapped* w = wrapped(plugin);
  w->inner->destroy(w->inner);
  delete w;
}

const clap_plugin_t* CLAP_ABI createPlugin(const clap_plugin_factory_t* factory, const clap_host_t* host,
                                           const char* id) {
  const auto* inner = static_cast<const clap_plugin_factory_t*>(
      bw_framework_clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
  auto* w = new (std::nothrow) Wrapped;
  if (!w) return nullptr;
  w->link.entryTells = true;
  creatingLink() = &w->link;
  w->inner = inner->create_plugin(inner, host, id);
  creatingLink() = nullptr;
  if (!w->inner) {
    delete w;
    return nullptr;
  }
  (void)factory;
  // The framework's own functions read only plugin_data, which stays theirs.
  w->outer = *w->inner;
  w->outer.destroy = destroy;
  w->outer.process = process;
  w->outer.get_extension = getExtension;
  w->innerParams = static_cast<const clap_plugin_params_t*>(w->inner->get_extension(w->inner, CLAP_EXT_PARAMS));
  return &w->outer;
}

uint32_t CLAP_ABI pluginCount(const clap_plugin_factory_t*) {
  const auto* inner = static_cast<const clap_plugin_factory_t*>(
      bw_framework_clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
  return inner->get_plugin_count(inner);
}

const clap_plugin_descriptor_t* CLAP_ABI pluginDescriptor(const clap_plugin_factory_t*, uint32_t index) {
  const auto* inner = static_cast<const clap_plugin_factory_t*>(
      bw_framework_clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
  return inner->get_plugin_descriptor(inner, index);
}

const clap_plugin_factory_t kFactory = {pluginCount, pluginDescriptor, createPlugin};

bool CLAP_ABI entryInit(const char* path) { return bw_framework_clap_entry.init(path); }
void CLAP_ABI entryDeinit() { bw_framework_clap_entry.deinit(); }
const void* CLAP_ABI entryFactory(const char* id) {
  if (std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0) return &kFactory;
  return bw_framework_clap_entry.get_factory(id);
}

}  // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION, entryInit, entryDeinit, entryFactory};
