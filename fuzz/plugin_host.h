// What the instrument's fuzz targets share: the CLAP plugin, linked in, driven by a small host in the same process.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clap/entry.h"
#include "clap/events.h"
#include "clap/ext/state.h"
#include "clap/host.h"
#include "clap/plugin-factory.h"
#include "clap/process.h"
#include "tests/plugin/clap_host_parts.h"

namespace fuzzhost {

// One MIDI message or parameter change at a frame of the whole run.
struct Event {
  // Events must be in ascending frame order, since play stops collecting for a block at the first
  // event past its end.
  uint64_t frame;
  bool param;
  uint32_t index;  // the parameter
  double value;
  uint8_t midi[3];
};

// The plugin's own output events are dropped; returning true tells it that each one was accepted.
inline bool pushNothing(const clap_output_events_t*, const clap_event_header_t*) { return true; }

// The entry, initialised once for the process.
inline const clap_plugin_factory_t& factory() {
  // A function-local static, so init runs on the first call and later instances reuse the same
  // factory.
  static const clap_plugin_factory_t* f = [] {
    if (!clap_entry.init("fuzz")) std::abort();
    return static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
  }();
  return *f;
}

class Instance {
 public:
  // Activation is left to the first play, so a load before it reaches a plugin that is not yet
  // active.
  explicit Instance(double rate, uint32_t maxBlock) : maxBlock_(maxBlock) {
    const clap_plugin_descriptor_t* d = factory().get_plugin_descriptor(&factory(), 0);
    plugin_ = factory().create_plugin(&factory(), &host_, d->id);
    if (!plugin_ || !plugin_->init(plugin_)) std::abort();
    state_ = static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
    if (!state_) std::abort();
    rate_ = rate;
  }
  ~Instance() {
    // CLAP wants the reverse of the start-up order: stop processing, deactivate, then destroy. The
    // first two apply only if play has run.
    if (started_) {
      plugin_->stop_processing(plugin_);
      plugin_->deactivate(plugin_);
    }
    plugin_->destroy(plugin_);
  }
  // The instance owns plugin_, and the plugin was given the address of host_, so a copy would
  // destroy it twice.
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // False means the plugin refused the state; callers decide what that means, whereas a failed
  // save aborts.
  bool load(const std::string& saved) {
    claphost::Bytes b{saved, 0};
    clap_istream_t in{&b, claphost::readBytes};
    return state_->load(plugin_, &in);
  }
  std::string save() {
    claphost::Bytes b;
    clap_ostream_t out{&b, claphost::writeBytes};
    if (!state_->save(plugin_, &out)) std::abort();
    return b.data;
  }

  // Plays the events in blocks of `block` frames for `total` frames; the interleaved output.
  std::vector<float> play(const std::vector<Event>& events, uint64_t total, uint32_t block) {
    // Later calls carry on with the active plugin and its current sound. The block size must be
    // from 1 to maxBlock_, the limit announced here.
    if (!started_) {
      if (!plugin_->activate(plugin_, rate_, 1, maxBlock_) || !plugin_->start_processing(plugin_)) std::abort();
      started_ = true;
    }
    std::vector<float> left(block), right(block), out;
    out.reserve(size_t(2 * total));
    float* channels[2] = {left.data(), right.data()};
    clap_audio_buffer_t output{channels, nullptr, 2, 0, 0};
    clap_output_events_t outEvents{nullptr, pushNothing};
    std::vector<clap_event_midi_t> midi;
    std::vector<clap_event_param_value_t> params;
    std::vector<const clap_event_header_t*> order;
    size_t next = 0;
    for (uint64_t start = 0; start < total; start += block) {
      // The last block may be shorter: 1200 frames in blocks of 512 give 512, 512 and 176.
      const uint32_t n = uint32_t(total - start < block ? total - start : block);
      midi.clear();
      params.clear();
      order.clear();
      // Finds the end of this block's events first, so that both vectors can reserve enough room.
      // The order list points into them, and a reallocation while filling would leave those
      // pointers dangling.
      size_t last = next;
      while (last < events.size() && events[last].frame < start + n) ++last;
      midi.reserve(last - next);
      params.reserve(last - next);
      for (; next < last; ++next) {
        const Event& e = events[next];
        // Event times count from the block's start: frame 900 in blocks of 512 falls in the second
        // one, at 388.
        const uint32_t time = uint32_t(e.frame - start);
        if (e.param) {
          // The four -1 values are wildcards for note, port, channel and key, so the change
          // applies to the whole plugin.
          params.push_back({{sizeof(clap_event_param_value_t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0},
                            e.index, nullptr, -1, -1, -1, -1, e.value});
          order.push_back(&params.back().header);
        } else {
          midi.push_back({{sizeof(clap_event_midi_t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0},
                          0, {e.midi[0], e.midi[1], e.midi[2]}});
          order.push_back(&midi.back().header);
        }
      }
      List list{&order};
      clap_input_events_t in{&list, List::size, List::get};
      clap_process_t process{};
      process.steady_time = int64_t(start);
      process.frames_count = n;
      process.audio_outputs = &output;
      process.audio_outputs_count = 1;
      process.in_events = &in;
      process.out_events = &outEvents;
      if (plugin_->process(plugin_, &process) == CLAP_PROCESS_ERROR) std::abort();
      for (uint32_t i = 0; i < n; ++i) {
        out.push_back(left[i]);
        out.push_back(right[i]);
      }
    }
    return out;
  }

 private:
  struct List {
    const std::vector<const clap_event_header_t*>* order;
    static uint32_t size(const clap_input_events_t* l) {
      return uint32_t(static_cast<const List*>(l->ctx)->order->size());
    }
    static const clap_event_header_t* get(const clap_input_events_t* l, uint32_t i) {
      return (*static_cast<const List*>(l->ctx)->order)[i];
    }
  };
  // Must outlive the plugin, which keeps using this pointer until destroy.
  clap_host_t host_ = claphost::plainHost("fuzz");
  const clap_plugin_t* plugin_ = nullptr;
  const clap_plugin_state_t* state_ = nullptr;
  double rate_ = 44100;
  uint32_t maxBlock_;
  bool started_ = false;
};

// The first frame at which two outputs differ, or -1.
inline int64_t firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  // Compares bits, not values: identical NaNs match, while 0.0 and -0.0 differ. Samples are
  // interleaved, so index 7 is frame 3.
  for (size_t i = 0; i < n; ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return int64_t(i / 2);
  // When one output is merely longer, the first frame past the shorter one is reported.
  return a.size() == b.size() ? -1 : int64_t(n / 2);
}

}  // namespace fuzzhost
