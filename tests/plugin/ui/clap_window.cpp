// A small CLAP host that opens the instrument's own window (floating: X11, or Windows under Wine) and prints a parameter's value as the plugin holds it, for the window's tests.
// Usage: clap_window PLUGIN.clap PARAMETER SECONDS [--or-play]
// Runs the window's timer and one 128-frame block of the plugin every 16 ms for SECONDS, printing
// "PARAMETER VALUE" whenever the value changes (the first line once the window is shown), then
// closes the window and exits 0; exits 1 when the plugin has no such window or parameter. With
// --or-play, a plugin that offers no window here is played on without one: "no window" is
// printed, then the values, and the host exits 0 if the plugin played every block.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "clap/entry.h"
#include "clap/events.h"
#include "clap/ext/gui.h"
#include "clap/ext/params.h"
#include "clap/ext/timer-support.h"
#include "clap/host.h"
#include "clap/plugin-factory.h"
#include "clap/process.h"
#include "tests/plugin/plugin_library.h"

namespace {

std::vector<clap_id> timers;

bool registerTimer(const clap_host_t*, uint32_t, clap_id* id) {
  *id = clap_id(timers.size() + 1);
  timers.push_back(*id);
  return true;
}
bool unregisterTimer(const clap_host_t*, clap_id id) {
  for (clap_id& t : timers)
    if (t == id) t = CLAP_INVALID_ID;
  return true;
}
const clap_host_timer_support_t kTimer = {registerTimer, unregisterTimer};

void resizeHintsChanged(const clap_host_t*) {}
bool requestResize(const clap_host_t*, uint32_t, uint32_t) { return true; }
bool requestShow(const clap_host_t*) { return true; }
bool requestHide(const clap_host_t*) { return true; }
void closed(const clap_host_t*, bool) {}
const clap_host_gui_t kGui = {resizeHintsChanged, requestResize, requestShow, requestHide, closed};

const void* hostExtension(const clap_host_t*, const char* id) {
  if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &kTimer;
  if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &kGui;
  return nullptr;
}
void nothing(const clap_host_t*) {}

#ifdef _WIN32
const char* const kWindowApi = CLAP_WINDOW_API_WIN32;
// The window runs on this thread's messages: those waiting, up to a bound, so that a window
// drawing slower than its timer cannot keep the host from its blocks.
void pumpMessages() {
  MSG msg;
  for (int i = 0; i < 64 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}
#else
const char* const kWindowApi = CLAP_WINDOW_API_X11;
void pumpMessages() {}
#endif

uint32_t noEvents(const clap_input_events_t*) { return 0; }
const clap_event_header_t* noEvent(const clap_input_events_t*, uint32_t) { return nullptr; }
bool dropEvent(const clap_output_events_t*, const clap_event_header_t*) { return true; }

}  // namespace

int main(int argc, char** argv) {
  const bool orPlay = argc == 5 && std::strcmp(argv[4], "--or-play") == 0;
  if (argc != 4 && !orPlay) {
    std::fprintf(stderr, "usage: clap_window PLUGIN.clap PARAMETER SECONDS [--or-play]\n");
    return 1;
  }
  std::string error;
  void* lib = openPluginLibrary(argv[1], error);
  if (!lib) return std::fprintf(stderr, "clap_window: %s\n", error.c_str()), 1;
  const auto* entry = pluginFunction<const clap_plugin_entry_t>(lib, "clap_entry");
  if (!entry || !entry->init(argv[1])) return std::fprintf(stderr, "clap_window: no CLAP entry\n"), 1;
  const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  const clap_host_t host = {CLAP_VERSION_INIT, nullptr, "clap_window", "", "", "1", hostExtension,
                            nothing, nothing, nothing};
  const clap_plugin_t* plugin = factory->create_plugin(factory, &host, factory->get_plugin_descriptor(factory, 0)->id);
  if (!plugin || !plugin->init(plugin)) return std::fprintf(stderr, "clap_window: the plugin did not start\n"), 1;
  const auto* gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
  const auto* params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
  const auto* timer = static_cast<const clap_plugin_timer_support_t*>(plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
  if (!params) return std::fprintf(stderr, "clap_window: the plugin has no parameters\n"), 1;
  const bool windowed = gui && gui->is_api_supported(plugin, kWindowApi, true) && gui->create(plugin, kWindowApi, true);
  if (!windowed && !orPlay)
    return std::fprintf(stderr, "clap_window: the plugin has no floating %s window\n", kWindowApi), 1;
  if (!windowed) std::printf("no window\n");
  clap_id param = CLAP_INVALID_ID;
  for (uint32_t i = 0; i < params->count(plugin); ++i) {
    clap_param_info_t info;
    if (params->get_info(plugin, i, &info) && std::strcmp(info.name, argv[2]) == 0) param = info.id;
  }
  if (param == CLAP_INVALID_ID) return std::fprintf(stderr, "clap_window: no parameter %s\n", argv[2]), 1;
  if (windowed) {
    gui->suggest_title(plugin, "Brackwater");
    if (!gui->show(plugin)) return std::fprintf(stderr, "clap_window: the window did not show\n"), 1;
  }

  // The window's changes reach the plugin in its processing, as in a host that plays.
  if (!plugin->activate(plugin, 48000, 1, 128) || !plugin->start_processing(plugin))
    return std::fprintf(stderr, "clap_window: the plugin did not start processing\n"), 1;
  const clap_input_events_t in = {nullptr, noEvents, noEvent};
  const clap_output_events_t out = {nullptr, dropEvent};
  std::vector<float> left(128), right(128);
  float* channels[2] = {left.data(), right.data()};
  clap_audio_buffer_t output = {channels, nullptr, 2, 0, 0};
  clap_process_t block = {};
  block.frames_count = 128;
  block.steady_time = -1;
  block.audio_outputs = &output;
  block.audio_outputs_count = 1;
  block.in_events = &in;
  block.out_events = &out;
  double shown = NAN;
  int failed = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::atof(argv[3]));
  while (std::chrono::steady_clock::now() < end) {
    pumpMessages();
    for (clap_id t : timers)
      if (timer && t != CLAP_INVALID_ID) timer->on_timer(plugin, t);
    if (plugin->process(plugin, &block) != CLAP_PROCESS_CONTINUE) ++failed;
    double value = 0;
    if (params->get_value(plugin, param, &value) && value != shown) {
      shown = value;
      std::printf("%s %g\n", argv[2], value);
      std::fflush(stdout);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  plugin->stop_processing(plugin);
  plugin->deactivate(plugin);
  if (windowed) {
    gui->hide(plugin);
    gui->destroy(plugin);
  }
  plugin->destroy(plugin);
  entry->deinit();
  if (failed) std::fprintf(stderr, "clap_window: %d blocks failed\n", failed);
  return failed ? 1 : 0;
}
