// A small offline LV2 host for the instrument's tests: lilv loading, URID map, log capture, a synchronous worker.
#include "lv2_host.h"

#include "audio_allocations.h"
#include "event_file.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <unistd.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

constexpr const char* kPluginUri = "urn:brackwater:synth";
constexpr const char* kBankUri = "urn:brackwater:synth#bank";
// 1 << 20 is 1048576 bytes. The control and notify vectors hold this many bytes divided by 8, so
// 131072 words each; keep it a multiple of 8, or the forge would be told of more bytes than the
// vectors have.
constexpr size_t kAtomBufferBytes = 1 << 20;

// Runs f with the standard error going to a file, and adds each line written to log.
template <typename F>
void capturingStderr(std::vector<std::string>& log, F f) {
  // Empties the stream's own buffer first, so that text written before f goes to the real standard
  // error and not into the file.
  std::fflush(stderr);
  FILE* file = std::tmpfile();
  const int saved = dup(2);
  dup2(fileno(file), 2);
  f();
  // Must come before descriptor 2 is put back, or text still in the stream's buffer would miss the
  // file.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  // Descriptor 2 shared this file's offset, so it now stands behind the last byte written; reading
  // has to begin at the start again.
  std::rewind(file);
  char line[4096];
  while (std::fgets(line, sizeof line, file)) log.emplace_back(line);
  std::fclose(file);
}

LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
  // The plugin may map a URI during its audio call, and a new one makes the table grow; that
  // memory is not to be counted as the plugin's.
  const HostCallback hostCode;
  return static_cast<HostWorld*>(handle)->urid(uri);
}

const char* unmapUri(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
  auto* w = static_cast<HostWorld*>(handle);
  // URID 0 and numbers past the end of the table belong to no URI and give null.
  return urid >= 1 && urid <= w->uris.size() ? w->uris[urid - 1].c_str() : nullptr;
}

int logVprintf(LV2_Log_Handle handle, LV2_URID, const char* fmt, va_list ap) {
  const HostCallback hostCode;
  // A longer message is cut to 4095 characters, while the returned n is still the full length, as
  // vsnprintf reports it.
  char line[4096];
  int n = std::vsnprintf(line, sizeof line, fmt, ap);
  auto* host = static_cast<HostInstance*>(handle);
  // log mixes these lines with captured standard error. During a captured call they enter it at
  // once, whereas the captured lines are added after the call, so log does not keep the order
  // between the two kinds.
  host->log.push_back(line);
  host->logged.push_back(line);
  return n;
}

int logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = logVprintf(handle, type, fmt, ap);
  va_end(ap);
  return n;
}

LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data) {
  const HostCallback hostCode;
  auto* h = static_cast<HostInstance*>(handle);
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Copies the bytes, because the response is delivered only after run and the worker's buffer
  // need not last that long.
  h->responses.emplace_back(bytes, bytes + size);
  return LV2_WORKER_SUCCESS;
}

// The worker runs at once, inside the plugin's call (its work is not the audio thread's, as a
// host runs it on a thread of its own); its responses wait for the end of run().
LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data) {
  // Covers the whole work call, so what the worker allocates is not counted. The one inside
  // respond nests: it saves false and puts false back, and this one then restores the audio call's
  // state.
  const HostCallback hostCode;
  auto* h = static_cast<HostInstance*>(handle);
  return h->worker->work(lilv_instance_get_handle(h->instance), respond, h, size, data);
}

}  // namespace

HostWorld::HostWorld(const std::string& bundleDir) {
  // Both tables hold this object's address, so the world must stay where it was built for as long
  // as a plugin can call them.
  map = {this, mapUri};
  unmap = {this, unmapUri};
  world = lilv_world_new();
  // lilv wants a bundle's URI to end in a slash: "build/synth" becomes "build/synth/".
  std::string dir = bundleDir.back() == '/' ? bundleDir : bundleDir + "/";
  LilvNode* bundle = lilv_new_file_uri(world, nullptr, dir.c_str());
  lilv_world_load_bundle(world, bundle);
  lilv_node_free(bundle);
  LilvNode* uri = lilv_new_uri(world, kPluginUri);
  // Null when the bundle does not hold the plugin; HostInstance then stays without an instance and
  // ok() is false. The world owns the result, so it is not freed separately.
  plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
  lilv_node_free(uri);
}

HostWorld::~HostWorld() { lilv_world_free(world); }

LV2_URID HostWorld::urid(const char* uri) {
  // A known URI gets its old number back. A new one is appended, so with two strings stored the
  // third gets 3, and numbers given out stay valid because entries are not removed or reordered.
  for (size_t i = 0; i < uris.size(); ++i)
    if (uris[i] == uri) return LV2_URID(i + 1);
  uris.emplace_back(uri);
  return LV2_URID(uris.size());
}

HostInstance::HostInstance(HostWorld& w, double rate, uint32_t maxBlock)
    : world(w), control(kAtomBufferBytes / 8), notify(kAtomBufferBytes / 8), left(maxBlock), right(maxBlock) {
  schedule = {this, scheduleWork};
  logFeature = {this, logPrintf, logVprintf};
  // The option below keeps a pointer to the member, which lives as long as the instance; the
  // parameter of the same name ends with the constructor.
  this->maxBlock = int32_t(maxBlock);
  options[0] = {LV2_OPTIONS_INSTANCE, 0, world.urid(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                world.urid(LV2_ATOM__Int), &this->maxBlock};
  // The entry with key 0 ends the list.
  options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
  features[0] = {LV2_URID__map, &world.map};
  features[1] = {LV2_WORKER__schedule, &schedule};
  features[2] = {LV2_LOG__log, &logFeature};
  features[3] = {LV2_OPTIONS__options, options};
  // The control input port change request, as a host with one offers it.
  changeRequest = {this, [](void* handle, uint32_t index, float value) {
                     // The request is only recorded; the value in controls stays as it was until
                     // setControl changes it.
                     static_cast<HostInstance*>(handle)->changeRequests.emplace_back(index, value);
                     return 0;
                   }};
  features[4] = {"http://kx.studio/ns/lv2ext/control-input-port-change-request", &changeRequest};
  for (int i = 0; i < 5; ++i) featureList[i] = &features[i];
  featureList[5] = nullptr;
  // Maps the atom types through world.map, so the map must be ready, and this must come before any
  // message is forged.
  lv2_atom_forge_init(&forge, &world.map);
  if (!world.plugin) return;
  capturingStderr(log, [&] { instance = lilv_plugin_instantiate(world.plugin, rate, featureList); });
  if (!instance) return;
  worker = static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance, LV2_WORKER__interface));
  // Ports by symbol; every control port starts at its default.
  const uint32_t ports = lilv_plugin_get_num_ports(world.plugin);
  std::vector<float> defaults(ports, 0.0f);
  lilv_plugin_get_port_ranges_float(world.plugin, nullptr, nullptr, defaults.data());
  // The ports are connected to addresses inside this vector, so it must not be resized afterwards;
  // setControl writes in place.
  controls = defaults;
  for (uint32_t i = 0; i < ports; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(world.plugin, i);
    const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(world.plugin, port));
    // The port's own float is the fallback; the four symbols below replace it with an atom or
    // audio buffer.
    void* data = &controls[i];
    if (symbol == "lv2_events_in") data = control.data();
    if (symbol == "lv2_events_out") data = notify.data();
    if (symbol == "lv2_audio_out_1") data = left.data();
    if (symbol == "lv2_audio_out_2") data = right.data();
    lilv_instance_connect_port(instance, i, data);
  }
  lilv_instance_activate(instance);
  // Leaves a sequence open, so messages can be added before the first run.
  beginControl();
}

HostInstance::~HostInstance() {
  if (!instance) return;
  lilv_instance_deactivate(instance);
  lilv_instance_free(instance);
}

// Starts again at the head of the buffer, dropping the previous run's events. The sequence stays
// open until run closes it, and its unit 0 means that times are in frames.
void HostInstance::beginControl() {
  lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(control.data()), kAtomBufferBytes);
  lv2_atom_forge_sequence_head(&forge, &sequenceFrame, 0);
}

void HostInstance::addMidi(uint32_t frame, const uint8_t* bytes, uint32_t size) {
  // An event is its time, an atom header and the padded body. Three MIDI bytes take 8 + 8 + 8 = 24
  // bytes, though the atom's size says 3.
  lv2_atom_forge_frame_time(&forge, frame);
  lv2_atom_forge_atom(&forge, size, world.urid(LV2_MIDI__MidiEvent));
  lv2_atom_forge_write(&forge, bytes, size);
}

void HostInstance::addSetBank(uint32_t frame, const std::string& path) {
  // Makes the next run capture standard error, where the bank loader may write.
  patchMessage = true;
  LV2_Atom_Forge_Frame object;
  lv2_atom_forge_frame_time(&forge, frame);
  lv2_atom_forge_object(&forge, &object, 0, world.urid(LV2_PATCH__Set));
  lv2_atom_forge_key(&forge, world.urid(LV2_PATCH__property));
  lv2_atom_forge_urid(&forge, world.urid(kBankUri));
  lv2_atom_forge_key(&forge, world.urid(LV2_PATCH__value));
  lv2_atom_forge_path(&forge, path.c_str(), uint32_t(path.size() + 1));
  // Closes the object, so that the next event becomes its sibling in the sequence and not part of
  // its body.
  lv2_atom_forge_pop(&forge, &object);
}

void HostInstance::addGetBank(uint32_t frame) {
  LV2_Atom_Forge_Frame object;
  lv2_atom_forge_frame_time(&forge, frame);
  lv2_atom_forge_object(&forge, &object, 0, world.urid(LV2_PATCH__Get));
  lv2_atom_forge_key(&forge, world.urid(LV2_PATCH__property));
  lv2_atom_forge_urid(&forge, world.urid(kBankUri));
  lv2_atom_forge_pop(&forge, &object);
}

void HostInstance::addKeyValue(uint32_t frame, const std::string& key, const std::string& value) {
  patchMessage = true;
  // The zero bytes are part of the message: key "bank" with value "/a" gives 4 + 1 + 2 + 1 = 8
  // bytes.
  std::string body = key + '\0' + value;
  body += '\0';
  lv2_atom_forge_frame_time(&forge, frame);
  lv2_atom_forge_atom(&forge, uint32_t(body.size()), world.urid("urn:distrho:KeyValueState"));
  lv2_atom_forge_write(&forge, body.data(), uint32_t(body.size()));
}

std::string HostInstance::savedState(const std::string& key) {
  const auto* state =
      static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(instance, LV2_STATE__interface));
  struct Wanted {
    HostWorld& world;
    std::string suffix, value;
  } wanted{world, ":" + key, {}};
  // The callback must be a plain function pointer, so the lambda captures nothing and reaches the
  // wanted key through the handle.
  auto store = [](LV2_State_Handle handle, uint32_t k, const void* value, size_t size, uint32_t, uint32_t) {
    auto& w = *static_cast<Wanted*>(handle);
    const std::string& uri = w.world.uris[k - 1];
    // Compares only the end of the mapped URI, so key "bank" matches one ending in ":bank". If
    // several match, the last one stored wins; if none does, the result is empty.
    if (uri.size() >= w.suffix.size() && uri.compare(uri.size() - w.suffix.size(), w.suffix.size(), w.suffix) == 0)
      w.value.assign(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), size));
    return LV2_STATE_SUCCESS;
  };
  if (state) state->save(lilv_instance_get_handle(instance), store, &wanted, LV2_STATE_IS_POD, nullptr);
  return wanted.value;
}

void HostInstance::setControl(const std::string& symbol, float value) {
  for (uint32_t i = 0; i < lilv_plugin_get_num_ports(world.plugin); ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(world.plugin, i);
    if (symbol == lilv_node_as_string(lilv_port_get_symbol(world.plugin, port))) {
      controls[i] = value;
      return;
    }
  }
  throw std::runtime_error("no control port " + symbol);
}

void HostInstance::run(uint32_t frames) {
  lv2_atom_forge_pop(&forge, &sequenceFrame);
  auto* out = reinterpret_cast<LV2_Atom_Sequence*>(notify.data());
  // The plugin finds the room it may write to in an atom of type Chunk: 1048576 - 8 = 1048568
  // bytes. It has to be set before every run, since the plugin's output overwrites type and size.
  out->atom.type = world.urid(LV2_ATOM__Chunk);
  out->atom.size = uint32_t(kAtomBufferBytes - sizeof(LV2_Atom));
  auto runOnce = [&] {
    const AudioCall call;  // run, the worker's responses and the end of the run: the audio thread's
    lilv_instance_run(instance, frames);
    for (const auto& r : responses)
      worker->work_response(lilv_instance_get_handle(instance), uint32_t(r.size()), r.data());
    responses.clear();
    if (worker->end_run) worker->end_run(lilv_instance_get_handle(instance));
  };
  // Only a patch message makes the worker (and so the bank loader) run inside run().
  if (patchMessage) {
    // The temporary file and the growth of log lie outside runOnce, and so outside the AudioCall.
    capturingStderr(log, runOnce);
  } else {
    runOnce();
  }
  patchMessage = false;

  const LV2_URID set = world.urid(LV2_PATCH__Set), property = world.urid(LV2_PATCH__property),
                 value = world.urid(LV2_PATCH__value), bank = world.urid(kBankUri);
  // If the type is still Chunk, the plugin wrote no sequence and there is nothing to read.
  if (out->atom.type == world.urid(LV2_ATOM__Sequence)) {
    LV2_ATOM_SEQUENCE_FOREACH(out, ev) {
      if (!lv2_atom_forge_is_object_type(&forge, ev->body.type)) continue;
      const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
      if (obj->body.otype != set) continue;
      const LV2_Atom* p = nullptr;
      const LV2_Atom* v = nullptr;
      // The 0 ends the argument list. A key the object lacks leaves its pointer null, which the
      // next test rejects.
      lv2_atom_object_get(obj, property, &p, value, &v, 0);
      if (p && reinterpret_cast<const LV2_Atom_URID*>(p)->body == bank && v)
        bankReplies.emplace_back(static_cast<const char*>(LV2_ATOM_BODY_CONST(v)));
    }
  }
  beginControl();
}

// The counter is in an anonymous namespace, private to this source file; tests that link with it
// read the count through here.
int64_t audioAllocationsCounted() { return audioCallAllocations(); }

std::vector<float> playEvents(HostInstance& host, const std::vector<MidiEvent>& events, uint64_t total,
                              uint32_t block, const std::function<void(uint64_t)>& beforeBlock) {
  std::vector<float> out;
  out.reserve(2 * total);
  size_t next = 0;
  for (uint64_t start = 0; start < total; start += block) {
    // The last block is shortened to fit: 1000 frames in blocks of 256 run as 256, 256, 256 and
    // 232. A block must not exceed the instance's maxBlock, the size of left and right.
    const uint32_t n = uint32_t(total - start < block ? total - start : block);
    // Events must be sorted by frame. With blocks of 256, one at frame 256 belongs to the second
    // block at offset 0, and one at frame 300 has offset 44. Those at or past total are not sent.
    while (next < events.size() && events[next].frame < start + n) {
      const MidiEvent& e = events[next++];
      host.addMidi(uint32_t(e.frame - start), e.bytes.data(), uint32_t(e.bytes.size()));
    }
    // Whatever this call sets or adds still counts for the block about to run; added messages
    // follow the block's MIDI in the sequence.
    if (beforeBlock) beforeBlock(start);
    host.run(n);
    for (uint32_t i = 0; i < n; ++i) {
      out.push_back(host.left[i]);
      out.push_back(host.right[i]);
    }
  }
  return out;
}

std::vector<MidiEvent> readEventsFile(const std::string& path) {
  std::vector<FileMessage> messages;
  std::string error;
  if (!readEventMessages(path, messages, error)) throw std::runtime_error(error);
  std::vector<MidiEvent> events;
  // Takes just the bytes in use, so a program change becomes two bytes without the unused third.
  for (const FileMessage& m : messages) events.push_back({m.frame, std::vector<uint8_t>(m.bytes, m.bytes + m.size)});
  return events;
}

std::vector<float> readFloatWav(const std::string& path) {
  std::vector<float> samples;
  std::string error;
  if (!readFloatSamples(path, samples, error)) throw std::runtime_error(error);
  return samples;
}
