// The files every plugin test host reads: `songtool events` lines as whole MIDI messages (each
// with its status byte, as plugin formats take them) and the samples of a float WAV render.
#pragma once
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

struct FileMessage {
  uint64_t frame;
  uint8_t bytes[3];  // status and data, unused bytes 0
  uint8_t size;      // 2 for program change and channel pressure, else 3
};

// The messages of every step of an events file, in order; false with a message when the
// file cannot be opened. Lines that are not "FRAME TICK HEX" are skipped.
inline bool readEventMessages(const std::string& path, std::vector<FileMessage>& out, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot open";
    return false;
  }
  out.clear();
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    uint64_t frame = 0, tick = 0;
    std::string hex;
    if (!(fields >> frame >> tick >> hex)) continue;
    std::vector<uint8_t> stream;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) stream.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    // The stream runs its statuses on; each message gets its own.
    uint8_t status = 0;
    for (size_t i = 0; i < stream.size() && stream[i] != 0xFD;) {
      if (stream[i] & 0x80) status = stream[i++];
      const int kind = status >> 4;
      const size_t dataBytes = (kind == 0xC || kind == 0xD) ? 1 : 2;
      FileMessage m{frame, {status, 0, 0}, uint8_t(1 + dataBytes)};
      for (size_t k = 0; k < dataBytes && i < stream.size(); ++k) m.bytes[1 + k] = stream[i++];
      out.push_back(m);
    }
  }
  return true;
}

// The interleaved samples of a 32-bit float WAV file's data chunk; false with a message.
inline bool readFloatSamples(const std::string& path, std::vector<float>& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) {
    error = path + ": not a WAV file";
    return false;
  }
  for (size_t at = 12; at + 8 <= b.size();) {
    uint32_t size;
    std::memcpy(&size, b.data() + at + 4, 4);
    if (std::memcmp(b.data() + at, "data", 4) == 0) {
      out.assign(size / 4, 0.0f);
      std::memcpy(out.data(), b.data() + at + 8, out.size() * 4);
      return true;
    }
    at += 8 + size + (size & 1);
  }
  error = path + ": no data chunk";
  return false;
}
