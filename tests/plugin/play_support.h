// What the plugin test hosts share: their command line, the song played block by block, the comparison with the render.
#pragma once
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio_allocations.h"
#include "event_file.h"
#include "plugin_library.h"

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

// Loads a plugin's library; dies naming it when it cannot.
void* loadPlugin(const std::string& path) {
  std::string error;
  void* lib = openPluginLibrary(path, error);
  if (!lib) die(error);
  return lib;
}

// A render as a float WAV file, or as the raw interleaved floats --write writes.
std::vector<float> readReference(const std::string& path) {
  std::vector<float> samples;
  if (path.size() > 4 && path.substr(path.size() - 4) == ".raw") {
    std::ifstream in(path, std::ios::binary);
    if (!in) die(path + ": cannot open");
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    samples.resize(b.size() / 4);
    std::memcpy(samples.data(), b.data(), samples.size() * 4);
    return samples;
  }
  std::string error;
  if (!readFloatSamples(path, samples, error)) die(error);
  return samples;
}

// A parameter set by name at a frame of the song.
struct TimedSet {
  uint64_t frame;
  std::string name;
  double value;
};

// The command line every host takes: PLUGIN EVENTS REFERENCE RATE BLOCK [--bank PATH]
// [--set NAME=VALUE]... [--set-at FRAME:NAME=VALUE]... [--write OUT.raw] [--follow]
// [--new-threads], and [--save-patches FILE] where the host can save the plugin's state.
// --new-threads processes every block on a thread of its own, as a host may, which the plugin
// has never seen.
struct PlayArgs {
  std::string plugin, bank, savePatches, writePath;
  std::vector<Event> events;
  std::vector<float> reference;
  double rate = 0;
  uint32_t block = 0;
  bool follow = false, newThreads = false;
  std::vector<TimedSet> sets;  // --set ones at frame 0, before the notes; all in frame order
};

PlayArgs parsePlayArgs(int argc, char** argv, const std::string& usage, bool canSavePatches) {
  if (argc < 6) die(usage);
  PlayArgs a;
  a.plugin = argv[1];
  a.events = readEvents(argv[2]);
  a.reference = readReference(argv[3]);
  a.rate = std::atof(argv[4]);
  const int block = std::atoi(argv[5]);
  if (block <= 0) die(std::string("the block size must be a positive number, not ") + argv[5]);
  a.block = uint32_t(block);
  for (int i = 6; i < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--follow" || option == "--new-threads") {
      (option == "--follow" ? a.follow : a.newThreads) = true;
      --i;
      continue;
    }
    if (i + 1 >= argc) die("option " + option + " needs a value");
    const std::string value = argv[i + 1];
    const size_t colon = value.find(':'), equals = value.find('=');
    if (option == "--bank") a.bank = value;
    else if (option == "--save-patches" && canSavePatches) a.savePatches = value;
    else if (option == "--write") a.writePath = value;
    else if (option == "--set" && equals != std::string::npos)
      a.sets.push_back({0, value.substr(0, equals), std::atof(value.c_str() + equals + 1)});
    else if (option == "--set-at" && colon != std::string::npos && equals != std::string::npos && colon < equals)
      a.sets.push_back({std::stoull(value.substr(0, colon)), value.substr(colon + 1, equals - colon - 1),
                        std::atof(value.c_str() + equals + 1)});
    else die("unknown option " + option);
  }
  std::stable_sort(a.sets.begin(), a.sets.end(), [](const TimedSet& x, const TimedSet& y) { return x.frame < y.frame; });
  return a;
}

// One block of the song: the MIDI messages and parameter changes that fall in it (their frames
// are the song's: less `start`, the block's), and the two channels the plugin writes.
struct Block {
  uint64_t start;
  uint32_t frames;
  std::span<const Event> events;
  std::span<const TimedSet> sets;
  float* channels[2];
};

// Plays the song through `process(const Block&)`, which makes the plugin's process call inside
// an AudioCall, in blocks of args.block frames, to the
// reference's length, and gives the output interleaved.
template <typename Process>
std::vector<float> playBlocks(const PlayArgs& args, Process&& process) {
  const uint64_t total = args.reference.size() / 2;
  std::vector<float> left(args.block), right(args.block), out;
  out.reserve(args.reference.size());
  size_t next = 0, nextSet = 0;
  for (uint64_t start = 0; start < total; start += args.block) {
    const uint32_t n = uint32_t(total - start < args.block ? total - start : args.block);
    const size_t firstEvent = next, firstSet = nextSet;
    while (next < args.events.size() && args.events[next].frame < start + n) ++next;
    while (nextSet < args.sets.size() && args.sets[nextSet].frame < start + n) ++nextSet;
    const Block b{start, n, std::span(args.events).subspan(firstEvent, next - firstEvent),
                  std::span(args.sets).subspan(firstSet, nextSet - firstSet), {left.data(), right.data()}};
    if (args.newThreads) std::thread([&] { process(b); }).join();
    else process(b);
    for (uint32_t i = 0; i < n; ++i) {
      out.push_back(left[i]);
      out.push_back(right[i]);
    }
  }
  return out;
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

// Writes the output where --write asks and compares it with the reference: 0 when it is
// identical, the host's values followed the plugin's (`followed` 0) and no process call asked
// for memory, else 1.
int finishPlay(const PlayArgs& args, const std::vector<float>& out, int followed) {
  if (!args.writePath.empty())
    std::ofstream(args.writePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size() * 4));
  int allocated = 0;
  if (const int64_t n = audioCallAllocations(); n > 0) {
    std::printf("the plugin asked for memory %lld times in its process calls\n", static_cast<long long>(n));
    allocated = 1;
  }
  return compareWithRender(out, args.reference) | followed | allocated;
}

// The framework's saved state holding one key: key and value strings, each ended by a zero
// byte, between the state's begin and end marks.
std::string stateWith(const std::string& key, const std::string& value) {
  std::string s = std::string("__dpf_state_begin__") + '\0' + key + '\0' + value + '\0' + "__dpf_state_end__" + '\0';
  return s + '\xfe';
}

}  // namespace
