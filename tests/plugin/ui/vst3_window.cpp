// A small VST3 host that opens the instrument's own window (embedded in an X11 window of its own) and prints a parameter's value as the plugin holds it, for the window's tests.
// Usage: vst3_window PLUGIN.so PARAMETER SECONDS [--or-play]
// Gives the view a frame with a run loop, as Linux hosts do, and every 16 ms runs the view's
// timers and one 128-frame block of the plugin, printing "PARAMETER VALUE" whenever the value in
// the plugin's saved state changes (the first line once the window is shown); then closes the
// window and exits 0. Exits 1 when the plugin has no such view or parameter. With --or-play, a
// plugin that gives no view here (no display) is played on without one: "no window" is printed,
// then the values.
#include <X11/Xlib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "travesty/audio_processor.h"
#include "travesty/base.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/events.h"
#include "travesty/factory.h"
#include "travesty/host.h"
#include "travesty/message.h"
#include "travesty/view.h"
#include "tests/plugin/vst3_host_parts.h"

namespace {

int fail(const std::string& why) {
  std::fprintf(stderr, "vst3_window: %s\n", why.c_str());
  return 1;
}

bool sameId(const v3_tuid a, const v3_tuid b) { return std::memcmp(a, b, sizeof(v3_tuid)) == 0; }
using v3host::noInterface;
using v3host::oneRef;

// An object whose first member points at its table of functions, as every VST3 interface is.
template <typename Table>
struct Object {
  Table* table;
};

// The attributes of a message: what the window and the plugin say to each other.
struct Attributes {
  v3_attribute_list_cpp* table;
  std::map<std::string, int64_t> ints;
  std::map<std::string, double> floats;
  std::map<std::string, std::vector<int16_t>> strings;
  std::map<std::string, std::vector<uint8_t>> binaries;

  static Attributes& of(void* self) { return *static_cast<Attributes*>(self); }
  static v3_result V3_API setInt(void* self, const char* id, int64_t v) { return of(self).ints[id] = v, V3_OK; }
  static v3_result V3_API getInt(void* self, const char* id, int64_t* v) {
    auto at = of(self).ints.find(id);
    return at == of(self).ints.end() ? V3_INVALID_ARG : (*v = at->second, V3_OK);
  }
  static v3_result V3_API setFloat(void* self, const char* id, double v) { return of(self).floats[id] = v, V3_OK; }
  static v3_result V3_API getFloat(void* self, const char* id, double* v) {
    auto at = of(self).floats.find(id);
    return at == of(self).floats.end() ? V3_INVALID_ARG : (*v = at->second, V3_OK);
  }
  static v3_result V3_API setString(void* self, const char* id, const int16_t* s) {
    std::vector<int16_t>& to = of(self).strings[id];
    to.clear();
    for (; *s; ++s) to.push_back(*s);
    to.push_back(0);
    return V3_OK;
  }
  static v3_result V3_API getString(void* self, const char* id, int16_t* s, uint32_t bytes) {
    auto at = of(self).strings.find(id);
    if (at == of(self).strings.end() || bytes < sizeof(int16_t)) return V3_INVALID_ARG;
    const size_t n = std::min(at->second.size(), bytes / sizeof(int16_t));
    std::memcpy(s, at->second.data(), n * sizeof(int16_t));
    s[n - 1] = 0;
    return V3_OK;
  }
  static v3_result V3_API setBinary(void* self, const char* id, const void* data, uint32_t size) {
    const auto* b = static_cast<const uint8_t*>(data);
    of(self).binaries[id].assign(b, b + size);
    return V3_OK;
  }
  static v3_result V3_API getBinary(void* self, const char* id, const void** data, uint32_t* size) {
    auto at = of(self).binaries.find(id);
    if (at == of(self).binaries.end()) return V3_INVALID_ARG;
    *data = at->second.data();
    *size = uint32_t(at->second.size());
    return V3_OK;
  }
};


v3_attribute_list_cpp attributesTable = {
    {noInterface, oneRef, oneRef},
    {Attributes::setInt, Attributes::getInt, Attributes::setFloat, Attributes::getFloat, Attributes::setString,
     Attributes::getString, Attributes::setBinary, Attributes::getBinary}};

// A message the host makes for the plugin, freed when its last reference goes.
struct Message {
  v3_message_cpp* table;
  uint32_t refs = 1;
  std::string id;
  Attributes attributes{&attributesTable, {}, {}, {}, {}};

  static Message& of(void* self) { return *static_cast<Message*>(self); }
  static v3_result V3_API query(void* self, const v3_tuid iid, void** obj) {
    if (sameId(iid, v3_message_iid) || sameId(iid, v3_funknown_iid)) {
      ++of(self).refs;
      *obj = self;
      return V3_OK;
    }
    return noInterface(self, iid, obj);
  }
  static uint32_t V3_API ref(void* self) { return ++of(self).refs; }
  static uint32_t V3_API unref(void* self) {
    const uint32_t left = --of(self).refs;
    if (left == 0) delete &of(self);
    return left;
  }
  static const char* V3_API getId(void* self) { return of(self).id.c_str(); }
  static void V3_API setId(void* self, const char* id) { of(self).id = id; }
  static v3_attribute_list** V3_API getAttributes(void* self) {
    return reinterpret_cast<v3_attribute_list**>(&of(self).attributes);
  }
};

v3_message_cpp messageTable = {{Message::query, Message::ref, Message::unref},
                               {Message::getId, Message::setId, Message::getAttributes}};

// The host application: its name, and the messages the plugin asks it for.
v3_result V3_API hostQuery(void* self, const v3_tuid iid, void** obj) {
  if (sameId(iid, v3_host_application_iid) || sameId(iid, v3_funknown_iid)) {
    *obj = self;
    return V3_OK;
  }
  return noInterface(self, iid, obj);
}
v3_result V3_API hostName(void*, v3_str_128 name) {
  const char* const mine = "vst3_window";
  for (int i = 0; i < 128; ++i)
    if ((name[i] = int16_t(i < int(std::strlen(mine)) ? mine[i] : 0)) == 0) break;
  return V3_OK;
}
v3_result V3_API hostCreate(void*, v3_tuid, v3_tuid iid, void** obj) {
  if (!sameId(iid, v3_message_iid)) return noInterface(nullptr, iid, obj);
  *obj = new Message{&messageTable};
  return V3_OK;
}
v3_host_application_cpp hostTable = {{hostQuery, oneRef, oneRef}, {hostName, hostCreate}};
Object<v3_host_application_cpp> hostObject{&hostTable};

// The host's side of parameter edits: the window's changes go to the plugin through its
// controller, which tells the host here (a host records them for automation and undo).
v3_result V3_API editBegin(void*, v3_param_id) { return V3_OK; }
v3_result V3_API editPerform(void*, v3_param_id, double) { return V3_OK; }
v3_result V3_API editEnd(void*, v3_param_id) { return V3_OK; }
v3_result V3_API restartComponent(void*, int32_t) { return V3_OK; }
struct HandlerTable : v3_funknown {
  v3_component_handler handler;
};
HandlerTable handlerTable = {{noInterface, oneRef, oneRef},
                                         {editBegin, editPerform, editEnd, restartComponent}};
Object<HandlerTable> handlerObject{&handlerTable};

// The run loop that a Linux host gives its views: the host calls their timers.
std::vector<v3_timer_handler**> timers;
v3_result V3_API addHandler(void*, v3_event_handler**, int) { return V3_OK; }
v3_result V3_API removeHandler(void*, v3_event_handler**) { return V3_OK; }
v3_result V3_API addTimer(void*, v3_timer_handler** timer, uint64_t) {
  timers.push_back(timer);
  return V3_OK;
}
v3_result V3_API removeTimer(void*, v3_timer_handler** timer) {
  for (auto& t : timers)
    if (t == timer) t = nullptr;
  return V3_OK;
}
v3_run_loop_cpp loopTable = {{noInterface, oneRef, oneRef}, {addHandler, removeHandler, addTimer, removeTimer}};
Object<v3_run_loop_cpp> loopObject{&loopTable};

// The view's frame: resizes are granted, and it offers the run loop.
Display* display = nullptr;
Window window = 0;
v3_result V3_API frameQuery(void* self, const v3_tuid iid, void** obj) {
  if (sameId(iid, v3_run_loop_iid)) {
    *obj = &loopObject;
    return V3_OK;
  }
  if (sameId(iid, v3_plugin_frame_iid) || sameId(iid, v3_funknown_iid)) {
    *obj = self;
    return V3_OK;
  }
  return noInterface(self, iid, obj);
}
v3_result V3_API resizeView(void*, v3_plugin_view** view, v3_view_rect* r) {
  XResizeWindow(display, window, unsigned(r->right - r->left), unsigned(r->bottom - r->top));
  return v3_cpp_obj(view)->on_size(view, r);
}
v3_plugin_frame_cpp frameTable = {{frameQuery, oneRef, oneRef}, {resizeView}};
Object<v3_plugin_frame_cpp> frameObject{&frameTable};

// The parameter changes the plugin reports from its processing, which this host drops.
v3_param_id V3_API noId(void*) { return 0; }
int32_t V3_API noCount(void*) { return 0; }
v3_result V3_API noPoint(void*, int32_t, int32_t*, double*) { return V3_INVALID_ARG; }
v3_result V3_API dropPoint(void*, int32_t, double, int32_t* index) {
  if (index) *index = 0;
  return V3_OK;
}
v3_param_value_queue_cpp droppedQueueTable = {{noInterface, oneRef, oneRef}, {noId, noCount, noPoint, dropPoint}};
Object<v3_param_value_queue_cpp> droppedQueue{&droppedQueueTable};
v3_param_value_queue** V3_API noQueue(void*, int32_t) { return nullptr; }
v3_param_value_queue** V3_API dropQueue(void*, v3_param_id*, int32_t* index) {
  if (index) *index = 0;
  return reinterpret_cast<v3_param_value_queue**>(&droppedQueue);
}
v3_param_changes_cpp droppedTable = {{noInterface, oneRef, oneRef}, {noCount, noQueue, dropQueue}};
Object<v3_param_changes_cpp> dropped{&droppedTable};

// A parameter's value in the framework's saved state (the plugin's own), by symbol.
bool savedValue(v3_component** component, const std::string& symbol, double& value) {
  std::string state;
  if (!v3host::saveState(component, state)) return false;
  const auto values = v3host::savedValues(state);
  const auto at = values.find(symbol);
  if (at == values.end()) return false;
  value = at->second;
  return true;
}

// The view embedded in an X11 window of the view's size, with the frame and its run loop.
void showView(v3_plugin_view** view) {
  v3_view_rect size{};
  v3_cpp_obj(view)->get_size(view, &size);
  window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, unsigned(size.right - size.left),
                               unsigned(size.bottom - size.top), 0, 0, 0);
  XStoreName(display, window, "Brackwater");
  XMapWindow(display, window);
  XSync(display, False);
  v3_cpp_obj(view)->set_frame(view, reinterpret_cast<v3_plugin_frame**>(&frameObject));
  if (v3_cpp_obj(view)->attached(view, reinterpret_cast<void*>(window), V3_VIEW_PLATFORM_TYPE_X11) != V3_OK) {
    std::fprintf(stderr, "vst3_window: the view did not attach\n");
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool orPlay = argc == 5 && std::strcmp(argv[4], "--or-play") == 0;
  if (argc != 4 && !orPlay) return fail("usage: vst3_window PLUGIN.so PARAMETER SECONDS [--or-play]");
  display = XOpenDisplay(nullptr);
  if (!display && !orPlay) return fail("no display");
  v3host::Module module;
  std::string error;
  if (!v3host::openModule(argv[1], reinterpret_cast<v3_funknown**>(&hostObject), module, error))
    return fail("the plugin did not start: " + error);
  v3_component** component = module.component;
  v3_audio_processor** processor = nullptr;
  v3_edit_controller** controller = nullptr;
  if (v3_cpp_obj_query_interface(component, v3_audio_processor_iid, &processor) != V3_OK ||
      v3_cpp_obj_query_interface(component, v3_edit_controller_iid, &controller) != V3_OK)
    return fail("no processor or controller");
  v3_cpp_obj(controller)->set_component_handler(controller, reinterpret_cast<v3_component_handler**>(&handlerObject));
  std::string symbol = argv[2];
  for (char& c : symbol)
    if (c == '.') c = '_';
  double value = 0;
  if (!savedValue(component, symbol, value)) return fail(std::string("no parameter ") + argv[2]);

  v3_plugin_view** view = v3_cpp_obj(controller)->create_view(controller, "editor");
  if (!view && orPlay) std::printf("no window\n");
  if (view && !display) return fail("a view without a display");
  if (view && v3_cpp_obj(view)->is_platform_type_supported(view, V3_VIEW_PLATFORM_TYPE_X11) != V3_OK)
    return fail("the plugin has no X11 view");
  if (!view && !orPlay) return fail("the plugin gives no view");
  if (view) showView(view);

  // The window's changes reach the plugin while it processes, as in a host that plays.
  if (!v3host::startProcessing(component, processor, 128, 48000, false)) return fail("setup_processing failed");
  std::vector<float> left(128), right(128);
  v3host::StereoCall call(left.data(), right.data(), 128);
  v3_process_data& data = call.data;
  data.output_params = reinterpret_cast<v3_param_changes**>(&dropped);
  double shown = NAN;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::atof(argv[3]));
  while (std::chrono::steady_clock::now() < end) {
    for (v3_timer_handler** t : timers)
      if (t) v3_cpp_obj(t)->on_timer(t);
    v3_cpp_obj(processor)->process(processor, &data);
    if (savedValue(component, symbol, value) && value != shown) {
      shown = value;
      std::printf("%s %g\n", argv[2], value);
      std::fflush(stdout);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  v3host::stopProcessing(component, processor);
  if (view) {
    v3_cpp_obj(view)->removed(view);
    v3_cpp_obj_unref(view);
    XDestroyWindow(display, window);
  }
  v3_cpp_obj_unref(controller);
  v3_cpp_obj_unref(processor);
  v3host::closeModule(module);
  if (display) XCloseDisplay(display);
  return 0;
}
