// What the plugin test hosts share: `songtool events` read as whole MIDI messages, the float render, the comparison.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "event_file.h"

namespace {

struct Event {
  uint64_t frame;
  uint8_t bytes[3];
};

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(2);
}

std::vector<Event> readEvents(const std::string& path) {
  std::vector<FileMessage> messages;
  std::string error;
  if (!readEventMessages(path, messages, error)) die(error);
  std::vector<Event> events;
  for (const FileMessage& m : messages) events.push_back({m.frame, {m.bytes[0], m.bytes[1], m.bytes[2]}});
  return events;
}

std::vector<float> readFloatWav(const std::string& path) {
  std::vector<float> samples;
  std::string error;
  if (!readFloatSamples(path, samples, error)) die(error);
  return samples;
}

// Prints "identical: N frames" and gives 0, or names the first frame that differs and gives 1.
int compareWithRender(const std::vector<float>& out, const std::vector<float>& reference) {
  const unsigned long long total = reference.size() / 2;
  for (size_t i = 0; i < reference.size(); ++i)
    if (i >= out.size() || std::memcmp(&out[i], &reference[i], sizeof(float)) != 0) {
      double peak = 0;
      for (float x : out) peak = std::max(peak, double(std::fabs(x)));
      std::printf("first difference at frame %zu of %llu (%.9g, not %.9g; output peak %.6g)\n", i / 2, total,
                  i < out.size() ? double(out[i]) : 0.0, double(reference[i]), peak);
      return 1;
    }
  std::printf("identical: %llu frames\n", total);
  return 0;
}

// The framework's saved state holding one key: key and value strings, each ended by a zero
// byte, between the state's begin and end marks.
std::string stateWith(const std::string& key, const std::string& value) {
  std::string s = std::string("__dpf_state_begin__") + '\0' + key + '\0' + value + '\0' + "__dpf_state_end__" + '\0';
  return s + '\xfe';
}

}  // namespace
