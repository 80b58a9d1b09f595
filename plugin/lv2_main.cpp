// The LV2 entry: the framework's LV2 plugin, logging through the host's log, saving the bank file's path through the host's path mapping, and answering patch:Get.
// The framework's LV2 wrapper writes its lines to standard error, saves a path as it is,
// ignores patch:Get and asks the host to change a parameter's control port by the parameter's
// number rather than the port's. This entry wraps its descriptor: the plugin class logs through
// the host's log:log where the host offers one (FormatLink), state paths go through
// state:mapPath when saved and restored (a project folder that moves keeps its bank), a
// patch:Get on the control port is answered on the notify port with a patch:Set of the bank in
// use, as the plugin last announced it, and the parameters the instrument changed itself are
// sent to the host's control input port change request, by port.
#define lv2_descriptor bw_framework_lv2_descriptor
#include "DistrhoPluginMain.cpp"
#undef lv2_descriptor

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <new>
#include <string>

#include "src/lv2/control-input-port-change-request.h"
#include "src/lv2/log.h"
#include "plugin/format_link.h"

START_NAMESPACE_DISTRHO

namespace {

constexpr uint32_t kEventsInPort = DISTRHO_PLUGIN_NUM_INPUTS + DISTRHO_PLUGIN_NUM_OUTPUTS;
constexpr uint32_t kEventsOutPort = kEventsInPort + 1;
constexpr const char* kBankUri = DISTRHO_PLUGIN_URI "#bank";
constexpr size_t kMaxPath = 4096;

const LV2_Descriptor& inner() { return *bw_framework_lv2_descriptor(0); }

struct Instance {
  LV2_Handle inner = nullptr;
  FormatLink link;
  const LV2_Log_Log* log = nullptr;
  const LV2_ControlInputPort_Change_Request* changeRequest = nullptr;
  LV2_URID logError = 0, logNote = 0;
  const LV2_URID_Map* map = nullptr;
  LV2_URID atomObject = 0, atomBlank = 0, atomPath = 0, atomUrid = 0, patchGet = 0, patchSet = 0, patchProperty = 0,
           patchValue = 0, bank = 0;
  const LV2_Atom_Sequence* control = nullptr;
  LV2_Atom_Sequence* notify = nullptr;
  char bankPath[kMaxPath] = {};  // as the plugin last announced it on the notify port
};

Instance& of(LV2_Handle h) { return *static_cast<Instance*>(h); }

void logThrough(void* context, const char* line, bool note) {
  Instance& i = *static_cast<Instance*>(context);
  i.log->printf(i.log->handle, note ? i.logNote : i.logError, "%s\n", line);
}

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char* bundle,
                       const LV2_Feature* const* features) {
  auto* i = new (std::nothrow) Instance;
  if (!i) return nullptr;
  for (int k = 0; features && features[k]; ++k) {
    if (std::strcmp(features[k]->URI, LV2_LOG__log) == 0) i->log = static_cast<const LV2_Log_Log*>(features[k]->data);
    if (std::strcmp(features[k]->URI, LV2_URID__map) == 0) i->map = static_cast<const LV2_URID_Map*>(features[k]->data);
    if (std::strcmp(features[k]->URI, LV2_CONTROL_INPUT_PORT_CHANGE_REQUEST_URI) == 0)
      i->changeRequest = static_cast<const LV2_ControlInputPort_Change_Request*>(features[k]->data);
  }
  i->link.entryTells = true;
  if (i->map) {
    auto m = [&](const char* uri) { return i->map->map(i->map->handle, uri); };
    i->logError = m(LV2_LOG__Error);
    i->logNote = m(LV2_LOG__Note);
    i->atomObject = m(LV2_ATOM__Object);
    i->atomBlank = m(LV2_ATOM__Blank);
    i->atomPath = m(LV2_ATOM__Path);
    i->atomUrid = m(LV2_ATOM__URID);
    i->patchGet = m(LV2_PATCH__Get);
    i->patchSet = m(LV2_PATCH__Set);
    i->patchProperty = m(LV2_PATCH__property);
    i->patchValue = m(LV2_PATCH__value);
    i->bank = m(kBankUri);
  }
  if (i->log && i->map) {
    i->link.log = logThrough;
    i->link.logContext = i;
  }
  creatingLink() = &i->link;
  i->inner = inner().instantiate(descriptor, rate, bundle, features);
  creatingLink() = nullptr;
  if (!i->inner) {
    delete i;
    return nullptr;
  }
  return i;
}

void connectPort(LV2_Handle h, uint32_t port, void* data) {
  Instance& i = of(h);
  if (port == kEventsInPort) i.control = static_cast<const LV2_Atom_Sequence*>(data);
  if (port == kEventsOutPort) i.notify = static_cast<LV2_Atom_Sequence*>(data);
  inner().connect_port(i.inner, port, data);
}

bool isObject(const Instance& i, const LV2_Atom& atom) { return atom.type == i.atomObject || atom.type == i.atomBlank; }

// Whether the block's control events ask for the bank (a patch:Get of it, or of everything).
bool bankAsked(const Instance& i) {
  if (!i.control || !i.map) return false;
  LV2_ATOM_SEQUENCE_FOREACH(i.control, ev) {
    if (!isObject(i, ev->body)) continue;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
    if (object->body.otype != i.patchGet) continue;
    const LV2_Atom* property = nullptr;
    lv2_atom_object_get(object, i.patchProperty, &property, 0);
    if (!property) return true;
    if (property->type == i.atomUrid && reinterpret_cast<const LV2_Atom_URID*>(property)->body == i.bank) return true;
  }
  return false;
}

// The bank path in the plugin's own patch:Set messages of the block, kept for later answers.
void noteAnnounced(Instance& i) {
  if (!i.notify || !i.map || i.notify->atom.type != i.map->map(i.map->handle, LV2_ATOM__Sequence) ||
      i.notify->atom.size < sizeof(LV2_Atom_Sequence_Body))
    return;
  LV2_ATOM_SEQUENCE_FOREACH(i.notify, ev) {
    if (!isObject(i, ev->body)) continue;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
    if (object->body.otype != i.patchSet) continue;
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(object, i.patchProperty, &property, i.patchValue, &value, 0);
    if (!property || property->type != i.atomUrid || reinterpret_cast<const LV2_Atom_URID*>(property)->body != i.bank ||
        !value || value->type != i.atomPath)
      continue;
    const size_t n = std::min<size_t>(value->size, kMaxPath - 1);
    std::memcpy(i.bankPath, LV2_ATOM_BODY_CONST(value), n);
    i.bankPath[n] = 0;
  }
}

// Appends a patch:Set of the bank to the notify port's sequence, if it fits in what the host
// gave (capacity: the sequence's size before the framework's run wrote it).
void answer(Instance& i, uint32_t capacity) {
  if (!i.notify || i.notify->atom.type != i.map->map(i.map->handle, LV2_ATOM__Sequence)) return;
  const uint32_t used = i.notify->atom.size;
  if (capacity <= used) return;
  uint8_t* at = reinterpret_cast<uint8_t*>(LV2_ATOM_BODY(&i.notify->atom)) + used;
  const uint32_t room = capacity - used;
  if (room < sizeof(LV2_Atom_Event)) return;
  auto* ev = reinterpret_cast<LV2_Atom_Event*>(at);
  ev->time.frames = 0;
  LV2_Atom_Forge forge;
  lv2_atom_forge_init(&forge, const_cast<LV2_URID_Map*>(i.map));
  lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(&ev->body), room - sizeof(ev->time));
  LV2_Atom_Forge_Frame frame;
  const uint32_t length = uint32_t(std::strlen(i.bankPath));
  if (!lv2_atom_forge_object(&forge, &frame, 0, i.patchSet) || !lv2_atom_forge_key(&forge, i.patchProperty) ||
      !lv2_atom_forge_urid(&forge, i.bank) || !lv2_atom_forge_key(&forge, i.patchValue) ||
      !lv2_atom_forge_path(&forge, i.bankPath, length + 1))
    return;
  lv2_atom_forge_pop(&forge, &frame);
  i.notify->atom.size = used + lv2_atom_pad_size(uint32_t(sizeof(LV2_Atom_Event) + ev->body.size));
}

void run(LV2_Handle h, uint32_t frames) {
  Instance& i = of(h);
  const bool asked = bankAsked(i);
  const uint32_t capacity = i.notify ? i.notify->atom.size : 0;
  inner().run(i.inner, frames);
  noteAnnounced(i);
  if (asked) answer(i, capacity);
  // The parameters' control ports follow the port order: audio, the two event ports, then each
  // parameter in turn.
  for (uint32_t p = 0; p < kParamCount; ++p) {
    if (!i.link.changed[p].exchange(false, std::memory_order_acq_rel) || !i.changeRequest) continue;
    i.changeRequest->request_change(i.changeRequest->handle, kEventsOutPort + 1 + p,
                                    i.link.value[p].load(std::memory_order_relaxed));
  }
}

void activate(LV2_Handle h) { inner().activate(of(h).inner); }
void deactivate(LV2_Handle h) { inner().deactivate(of(h).inner); }
void cleanup(LV2_Handle h) {
  inner().cleanup(of(h).inner);
  delete &of(h);
}

// ---- the framework's extensions, called with its own handle ----

const void* innerExtension(const char* uri) { return inner().extension_data(uri); }
template <typename T>
const T& innerInterface(const char* uri) {
  return *static_cast<const T*>(innerExtension(uri));
}

uint32_t getOptions(LV2_Handle h, LV2_Options_Option* options) {
  return innerInterface<LV2_Options_Interface>(LV2_OPTIONS__interface).get(of(h).inner, options);
}
uint32_t setOptions(LV2_Handle h, const LV2_Options_Option* options) {
  return innerInterface<LV2_Options_Interface>(LV2_OPTIONS__interface).set(of(h).inner, options);
}
const LV2_Program_Descriptor* getProgram(LV2_Handle h, uint32_t index) {
  return innerInterface<LV2_Programs_Interface>(LV2_PROGRAMS__Interface).get_program(of(h).inner, index);
}
void selectProgram(LV2_Handle h, uint32_t bank, uint32_t program) {
  innerInterface<LV2_Programs_Interface>(LV2_PROGRAMS__Interface).select_program(of(h).inner, bank, program);
}
LV2_Worker_Status work(LV2_Handle h, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                       uint32_t size, const void* data) {
  return innerInterface<LV2_Worker_Interface>(LV2_WORKER__interface).work(of(h).inner, respond, handle, size, data);
}
LV2_Worker_Status workResponse(LV2_Handle h, uint32_t size, const void* body) {
  return innerInterface<LV2_Worker_Interface>(LV2_WORKER__interface).work_response(of(h).inner, size, body);
}

// Paths in the state go through the host's mapping: saved abstract, restored absolute.
struct PathMapping {
  const LV2_State_Map_Path* map = nullptr;
  const LV2_State_Free_Path* free = nullptr;
  LV2_URID atomPath = 0;
  LV2_State_Store_Function store = nullptr;
  LV2_State_Retrieve_Function retrieve = nullptr;
  LV2_State_Handle handle = nullptr;
  std::deque<std::string> restored;  // what restore hands the framework, alive until it returns

  PathMapping(const Instance& i, const LV2_Feature* const* features) : atomPath(i.atomPath) {
    for (int k = 0; features && features[k]; ++k) {
      if (std::strcmp(features[k]->URI, LV2_STATE__mapPath) == 0)
        map = static_cast<const LV2_State_Map_Path*>(features[k]->data);
      if (std::strcmp(features[k]->URI, LV2_STATE__freePath) == 0)
        free = static_cast<const LV2_State_Free_Path*>(features[k]->data);
    }
  }
  void release(char* path) const {
    if (free) free->free_path(free->handle, path);
    else std::free(path);
  }
};

LV2_State_Status storeMapped(LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                             uint32_t flags) {
  const auto& m = *static_cast<const PathMapping*>(handle);
  const char* path = static_cast<const char*>(value);
  if (type != m.atomPath || !m.map || size == 0 || path[0] == 0 || path[size - 1] != 0)
    return m.store(m.handle, key, value, size, type, flags);
  char* abstract = m.map->abstract_path(m.map->handle, path);
  if (!abstract) return m.store(m.handle, key, value, size, type, flags);
  const LV2_State_Status status = m.store(m.handle, key, abstract, std::strlen(abstract) + 1, type, flags);
  m.release(abstract);
  return status;
}

const void* retrieveMapped(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) {
  auto& m = *static_cast<PathMapping*>(handle);
  const void* value = m.retrieve(m.handle, key, size, type, flags);
  if (!value || !m.map || *type != m.atomPath || *size == 0) return value;
  const std::string abstract(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), *size));
  if (abstract.empty()) return value;
  char* absolute = m.map->absolute_path(m.map->handle, abstract.c_str());
  if (!absolute) return value;
  m.restored.emplace_back(absolute);
  m.release(absolute);
  *size = m.restored.back().size() + 1;
  return m.restored.back().c_str();
}

LV2_State_Status save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t flags,
                      const LV2_Feature* const* features) {
  PathMapping m(of(h), features);
  m.store = store;
  m.handle = handle;
  return innerInterface<LV2_State_Interface>(LV2_STATE__interface).save(of(h).inner, storeMapped, &m, flags, features);
}

LV2_State_Status restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t flags,
                         const LV2_Feature* const* features) {
  PathMapping m(of(h), features);
  m.retrieve = retrieve;
  m.handle = handle;
  return innerInterface<LV2_State_Interface>(LV2_STATE__interface)
      .restore(of(h).inner, retrieveMapped, &m, flags, features);
}

#if DISTRHO_PLUGIN_WANT_DIRECT_ACCESS
struct DirectAccess {
  void* (*get_instance_pointer)(LV2_Handle handle);
};
void* instancePointer(LV2_Handle h) {
  return static_cast<const DirectAccess*>(innerExtension(DISTRHO_PLUGIN_LV2_STATE_PREFIX "direct-access"))
      ->get_instance_pointer(of(h).inner);
}
#endif

const void* extensionData(const char* uri) {
  static const LV2_Options_Interface options = {getOptions, setOptions};
  static const LV2_Programs_Interface programs = {getProgram, selectProgram};
  static const LV2_Worker_Interface worker = {work, workResponse, nullptr};
  static const LV2_State_Interface state = {save, restore};
  const void* framework = innerExtension(uri);
  if (!framework) return nullptr;
  if (std::strcmp(uri, LV2_OPTIONS__interface) == 0) return &options;
  if (std::strcmp(uri, LV2_PROGRAMS__Interface) == 0) return &programs;
  if (std::strcmp(uri, LV2_WORKER__interface) == 0) return &worker;
  if (std::strcmp(uri, LV2_STATE__interface) == 0) return &state;
#if DISTRHO_PLUGIN_WANT_DIRECT_ACCESS
  static const DirectAccess direct = {instancePointer};
  if (std::strcmp(uri, DISTRHO_PLUGIN_LV2_STATE_PREFIX "direct-access") == 0) return &direct;
#endif
  // An interface this entry does not know would be handed the wrong handle: none.
  return nullptr;
}

const LV2_Descriptor kDescriptor = {DISTRHO_PLUGIN_URI, instantiate, connectPort, activate, run,
                                    deactivate,         cleanup,     extensionData};

}  // namespace

END_NAMESPACE_DISTRHO

DISTRHO_PLUGIN_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? &DISTRHO_NAMESPACE::kDescriptor : nullptr;
}
