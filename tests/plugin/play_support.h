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
  std::ifstream in(path);
  if (!in) die(path + ": cannot open");
  std::vector<Event> events;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    uint64_t frame = 0, tick = 0;
    std::string hex;
    if (!(fields >> frame >> tick >> hex)) continue;
    std::vector<uint8_t> s;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) s.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    // A CLAP MIDI event is one whole message with its status byte.
    uint8_t status = 0;
    for (size_t i = 0; i < s.size() && s[i] != 0xFD;) {
      if (s[i] & 0x80) status = s[i++];
      const size_t data = (status >> 4) == 0xC || (status >> 4) == 0xD ? 1 : 2;
      Event e{frame, {status, 0, 0}};
      for (size_t k = 0; k < data && i < s.size(); ++k) e.bytes[1 + k] = s[i++];
      events.push_back(e);
    }
  }
  return events;
}

std::vector<float> readFloatWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) die(path + ": not a WAV file");
  for (size_t at = 12; at + 8 <= b.size();) {
    uint32_t size;
    std::memcpy(&size, b.data() + at + 4, 4);
    if (std::memcmp(b.data() + at, "data", 4) == 0) {
      std::vector<float> samples(size / 4);
      std::memcpy(samples.data(), b.data() + at + 8, samples.size() * 4);
      return samples;
    }
    at += 8 + size + (size & 1);
  }
  die(path + ": no data chunk");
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
