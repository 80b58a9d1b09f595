// The LV2 instrument in a lilv host: bit-identical with songtool render at any block size, bank loading and state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <tuple>

#include "lv2_host.h"
#include "synth/patch_layout.h"
#include "toolkit/image_loader.h"
#include "toolkit/patch_text.h"
#include "toolkit/song_writer.h"

namespace {

namespace fs = std::filesystem;

const std::string kSource = BW_SOURCE_DIR;
const std::string kFixture = kSource + "/songs/fixtures/fixture.img";
const std::string kShipped = kSource + "/songs/brackwater/brackwater.img";

fs::path scratch() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("bw_plugin_test." + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Each test process leaves nothing behind.
struct ScratchCleanup : testing::Environment {
  void TearDown() override { fs::remove_all(scratch()); }
};
testing::Environment* const kCleanup = testing::AddGlobalTestEnvironment(new ScratchCleanup);

void runTool(const std::string& args, const std::string& output = "/dev/null") {
  const std::string command = std::string(BW_SONGTOOL) + " " + args + " > " + output;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// What the offline render gives: its events and its float output.
struct Reference {
  std::vector<MidiEvent> events;
  std::vector<float> samples;
  uint64_t frames() const { return samples.size() / 2; }
};

const Reference& reference(const std::string& song, int rate) {
  static std::map<std::pair<std::string, int>, Reference> cache;
  auto key = std::make_pair(song, rate);
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  const std::string stem = (scratch() / (fs::path(song).stem().string() + "." + std::to_string(rate))).string();
  runTool("events " + song + " --rate " + std::to_string(rate), stem + ".events");
#ifdef BW_COMPARE_SECONDS
  // The first seconds of the render are the same samples as the whole render's start.
  const std::string length = " --seconds " + std::to_string(BW_COMPARE_SECONDS);
#else
  const std::string length;
#endif
  runTool("render " + song + " " + stem + ".wav --rate " + std::to_string(rate) + " --float --seed 0" + length);
  Reference& r = cache[key];
  r.events = readEventsFile(stem + ".events");
  r.samples = readFloatWav(stem + ".wav");
  return r;
}

// The first frame at which two outputs differ, or -1.
int64_t firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return int64_t(i / 2);
  return a.size() == b.size() ? -1 : int64_t(n / 2);
}

HostWorld& world() {
  static HostWorld w(BW_LV2_BUNDLE);
  return w;
}

// An instance whose bank has been set by patch:Set.
std::unique_ptr<HostInstance> instanceWithBank(const std::string& bank, int rate, uint32_t block) {
  auto host = std::make_unique<HostInstance>(world(), rate, block);
  if (!host->ok()) return host;
  // A run of no frames takes the message (and the worker loads the bank); the bank plays
  // from the first frame of the next run.
  host->addSetBank(0, bank);
  host->run(0);
  return host;
}

TEST(Lv2Bundle, ListsTheInstrument) {
  ASSERT_NE(world().plugin, nullptr) << "no plugin in " << BW_LV2_BUNDLE;
  LilvNode* name = lilv_plugin_get_name(world().plugin);
  EXPECT_STREQ(lilv_node_as_string(name), "Brackwater");
  lilv_node_free(name);
  // Two audio outputs, the event ports, and a control for edit.program, every patch
  // parameter, the voice limit, every master setting and each channel's program.
  EXPECT_EQ(lilv_plugin_get_num_ports(world().plugin), 4u + 1 + 88 + 1 + 22 + 16);
  const struct {
    const char* symbol;
    float low, high, byDefault;
  } controls[] = {{"edit_program", 0, 127, 0}, {"osc1_level", 0, 128, -1}, {"filter1_type", 0, 7, -1},
                  {"shaper_mode", 0, 11, -1},  {"voices", 1, 64, -1},      {"fx_delay_mix", 0, 128, -1},
                  {"comp_lookahead", 0, 128, -1}, {"ch16_program", 0, 127, 0}};
  for (const auto& c : controls) {
    SCOPED_TRACE(c.symbol);
    LilvNode* symbol = lilv_new_string(world().world, c.symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(world().plugin, symbol);
    lilv_node_free(symbol);
    ASSERT_NE(port, nullptr);
    LilvNode *def = nullptr, *low = nullptr, *high = nullptr;
    lilv_port_get_range(world().plugin, port, &def, &low, &high);
    EXPECT_EQ(lilv_node_as_float(low), c.low);
    EXPECT_EQ(lilv_node_as_float(high), c.high);
    // Defaults are the built-in bank's program 0, which a fresh instance plays.
    if (c.byDefault >= 0) EXPECT_EQ(lilv_node_as_float(def), c.byDefault);
    lilv_node_free(def);
    lilv_node_free(low);
    lilv_node_free(high);
  }
}

// A patch:Get of the bank is answered with a patch:Set of the bank in use (an empty path for
// the built-in one).
TEST(Lv2Bank, AnswersPatchGet) {
  for (const std::string& bank : {kFixture, std::string()}) {
    SCOPED_TRACE(bank.empty() ? "built-in" : bank);
    auto host = bank.empty() ? std::make_unique<HostInstance>(world(), 44100, 64) : instanceWithBank(bank, 44100, 64);
    ASSERT_TRUE(host->ok());
    host->run(64);
    host->bankReplies.clear();
    host->addGetBank(10);
    host->run(64);
    ASSERT_EQ(host->bankReplies.size(), 1u);
    EXPECT_EQ(host->bankReplies[0], bank);
    host->run(64);
    EXPECT_EQ(host->bankReplies.size(), 1u) << "one answer per question";
  }
}

// When edit.program chooses another patch, the host is asked to set every control whose value
// changed, by its port, to the new patch's value: the controls follow the patch now edited.
TEST(Lv2Parameters, EditProgramMovesTheControls) {
  SongText general;
  std::string error;
  ASSERT_TRUE(readSongTextFile(kSource + "/songs/general/patches.txt", general, error)) << error;
  auto patchOf = [&](int program) -> const PatchDef& {
    for (const PatchDef& p : general.patches)
      for (int q : p.programs)
        if (q == program) return p;
    return general.patches[0];
  };
  const PatchDef &before = patchOf(0), &after = patchOf(33);
  HostInstance host(world(), 44100, 64);
  ASSERT_TRUE(host.ok());
  host.run(64);
  EXPECT_TRUE(host.changeRequests.empty());
  host.setControl("edit_program", 33);
  host.run(64);
  std::map<uint32_t, float> asked;
  for (const auto& [port, value] : host.changeRequests) asked[port] = value;
  // Ports: two audio outputs, the two event ports, edit.program, then the patch parameters and
  // the voice limit.
  const uint32_t firstPatchPort = 5;
  for (int k = 0; k <= kPatchParams; ++k) {
    const int was = k < kPatchParams ? before.params[k] : before.voiceLimit;
    const int now = k < kPatchParams ? after.params[k] : after.voiceLimit;
    SCOPED_TRACE(k < kPatchParams ? patchParamName(k) : "voices");
    const auto found = asked.find(firstPatchPort + uint32_t(k));
    if (was == now) {
      EXPECT_EQ(found, asked.end());
    } else {
      ASSERT_NE(found, asked.end());
      EXPECT_EQ(found->second, float(now));
    }
  }
  EXPECT_GT(asked.size(), 3u);
  for (const auto& [port, value] : asked) EXPECT_LT(port, firstPatchPort + uint32_t(kPatchParams) + 1) << port;
}

// A rate the engine cannot render gives silence and one line saying so.
TEST(Lv2Bundle, RefusesRatesTheEngineCannotRender) {
  for (double rate : {96469.0, 44100.5}) {
    HostInstance host(world(), rate, 64);
    ASSERT_TRUE(host.ok());
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_NE(host.log[0].find("cannot run at"), std::string::npos) << host.log[0];
    const uint8_t note[3] = {0x90, 60, 100};
    host.addMidi(0, note, 3);
    host.run(64);
    for (float x : host.left) EXPECT_EQ(x, 0.0f);
  }
}

// Events of `songtool events` fed at their frames give the render's samples at every block size.
class RenderBits : public testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(RenderBits, AtEveryBlockSize) {
  const auto& [song, rate] = GetParam();
  const Reference& ref = reference(song, rate);
  ASSERT_FALSE(ref.events.empty());
  for (uint32_t block : {64u, 1000u, 4096u}) {
    SCOPED_TRACE("block " + std::to_string(block));
    auto host = instanceWithBank(song, rate, block);
    ASSERT_TRUE(host->ok());
    ASSERT_TRUE(host->log.empty()) << host->log[0];
    const std::vector<float> out = playEvents(*host, ref.events, ref.frames(), block);
    EXPECT_EQ(firstDifference(out, ref.samples), -1);
    // The host is told the bank in use.
    ASSERT_FALSE(host->bankReplies.empty());
    EXPECT_EQ(host->bankReplies.back(), song);
  }
}

INSTANTIATE_TEST_SUITE_P(Songs, RenderBits,
                         testing::Combine(testing::Values(kFixture, kShipped), testing::Values(44100, 48000)),
                         [](const auto& info) {
                           return fs::path(std::get<0>(info.param)).stem().string() + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

// Two instances at once, at different rates, each give what one alone gives: block by block in
// turns on one thread, and each on a thread of its own.
TEST(Lv2Instances, TwoAtOnceGiveWhatOneGives) {
  const Reference& a = reference(kFixture, 44100);
  const Reference& b = reference(kShipped, 48000);
  for (bool threads : {false, true}) {
    SCOPED_TRACE(threads ? "threads" : "turns");
    auto first = instanceWithBank(kFixture, 44100, 1000);
    auto second = instanceWithBank(kShipped, 48000, 512);
    ASSERT_TRUE(first->ok() && second->ok());
    std::vector<float> outA, outB;
    if (threads) {
      std::thread t([&] { outA = playEvents(*first, a.events, a.frames(), 1000); });
      outB = playEvents(*second, b.events, b.frames(), 512);
      t.join();
    } else {
      // Turns of the same length in time: the second instance's blocks hold 512 frames.
      const uint64_t turns = (b.frames() + 511) / 512;
      std::vector<MidiEvent> none;
      size_t nextA = 0, nextB = 0;
      for (uint64_t k = 0; k < turns; ++k) {
        for (auto [host, ref, next, out, block] :
             {std::make_tuple(first.get(), &a, &nextA, &outA, 1000u), std::make_tuple(second.get(), &b, &nextB, &outB, 512u)}) {
          const uint64_t start = k * block;
          if (start >= ref->frames()) continue;
          const uint32_t n = uint32_t(ref->frames() - start < block ? ref->frames() - start : block);
          while (*next < ref->events.size() && ref->events[*next].frame < start + n) {
            const MidiEvent& e = ref->events[(*next)++];
            host->addMidi(uint32_t(e.frame - start), e.bytes.data(), uint32_t(e.bytes.size()));
          }
          host->run(n);
          for (uint32_t i = 0; i < n; ++i) {
            out->push_back(host->left[i]);
            out->push_back(host->right[i]);
          }
        }
      }
    }
    EXPECT_EQ(firstDifference(outA, a.samples), -1);
    EXPECT_EQ(firstDifference(outB, b.samples), -1);
  }
}

// A bank that cannot be used changes nothing: the song plays on bit for bit, and one log line
// names the file and what is wrong.
TEST(Lv2Bank, BadFileKeepsTheBankInUse) {
  const fs::path dir = scratch();
  std::vector<uint8_t> image;
  {
    std::ifstream in(kFixture, std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream((dir / name).string(), std::ios::binary) << bytes;
    return (dir / name).string();
  };
  std::string cut(image.begin(), image.begin() + std::ptrdiff_t(image.size() / 2));
  // A valid image whose bank holds a patch for program 1, which its song never selects, with
  // a voice limit of 0: a host may select any program.
  std::string spare, badLyric;
  {
    PatchDef good, bad;
    patchDefaults(good);
    patchDefaults(bad);
    bad.voiceLimit = 0;
    SongSource song;
    song.songLength = 256;
    song.channels[0].notes = {{0, 60, 100}, {128, 60, 0}};
    song.masterSettings = settingsDefaults();
    song.patchBank = buildPatchBank({&good, &bad}, {0, 1});
    const std::vector<uint8_t> bytes = songWrite(song);
    std::string error;
    ASSERT_TRUE(checkSongImage(bytes.data(), bytes.size(), "spare.img", error)) << error;
    spare.assign(bytes.begin(), bytes.end());
    // A valid image whose second lyric holds what build --lyrics refuses.
    song.patchBank = buildPatchBank({&good}, {0});
    song.lyrics = {"h eh l ow", "b ae d %"};
    const std::vector<uint8_t> sung = songWrite(song);
    ASSERT_TRUE(checkSongImage(sung.data(), sung.size(), "lyric.img", error)) << error;
    badLyric.assign(sung.begin(), sung.end());
  }
  const struct {
    std::string path;
    const char* says;
  } cases[] = {
      {(dir / "missing.img").string(), "cannot open"},
      {write("cut.img", cut), "runs past the end"},
      {write("typo.txt", "patch 0 Lead\n  osc1.levle 40\n"), "typo.txt:2:"},
      {write("none.txt", "# nothing here\n"), "holds no patch"},
      {write("empty.img", ""), "empty"},
      {dir.string(), "Is a directory"},
      {write("spare.img", spare), "program 1: voice limit is 0"},
      {write("lyric.img", badLyric), "lyric 1, column 8: '%' is not a phoneme code"},
  };
  const Reference& ref = reference(kFixture, 44100);
  const uint32_t block = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto host = instanceWithBank(kFixture, 44100, block);
    ASSERT_TRUE(host->ok());
    // The bad bank arrives in the middle of the song.
    const std::vector<float> out = playEvents(*host, ref.events, ref.frames(), block, [&](uint64_t start) {
      if (start == 20 * block) host->addSetBank(7, c.path);
    });
    EXPECT_EQ(firstDifference(out, ref.samples), -1);
    ASSERT_EQ(host->log.size(), 1u);
    EXPECT_EQ(host->logged.size(), 1u) << "through the host's log";
    EXPECT_NE(host->log[0].find(c.path), std::string::npos) << host->log[0];
    EXPECT_NE(host->log[0].find(c.says), std::string::npos) << host->log[0];
    EXPECT_EQ(host->log[0].find('\n'), host->log[0].size() - 1) << "one line";
  }
}

// A system reset in mid-song starts the synthesizer afresh on the bank: the song played again
// from the reset gives the render's samples. The first reset takes the spare engine, a second
// one at once (before a new spare is ready) starts the engine in place; both sound the same.
TEST(Lv2Midi, SystemResetStartsAfresh) {
  const Reference& ref = reference(kFixture, 44100);
  const uint32_t block = 1000;
  for (int resets : {1, 2}) {
    SCOPED_TRACE(std::to_string(resets) + " resets");
    auto host = instanceWithBank(kFixture, 44100, block);
    ASSERT_TRUE(host->ok());
    playEvents(*host, ref.events, 30 * block, block);
    const uint8_t reset = 0xFF;
    for (int i = 0; i < resets; ++i) host->addMidi(0, &reset, 1);
    EXPECT_EQ(firstDifference(playEvents(*host, ref.events, ref.frames(), block), ref.samples), -1);
  }
}

// An audio thread never asks for memory: run (with the worker's responses) allocates nothing
// while a song plays, a bank arrives and is taken in mid-song, a control port moves and the
// synthesizer is reset; where the host cannot count (under the address sanitizer) it is skipped.
TEST(Lv2Audio, RunAsksForNoMemory) {
  if (audioAllocationsCounted() < 0) GTEST_SKIP() << "allocations are not counted in this build";
  const Reference& ref = reference(kFixture, 44100);
  const uint32_t block = 1000;
  auto host = instanceWithBank(kFixture, 44100, block);
  ASSERT_TRUE(host->ok());
  const int64_t before = audioAllocationsCounted();
  const uint8_t reset = 0xFF;
  const std::vector<float> out = playEvents(*host, ref.events, ref.frames(), block, [&](uint64_t start) {
    if (start == 20 * block) host->addSetBank(7, kFixture);
    if (start == 60 * block) host->setControl("osc1_level", 90);
    if (start == 100 * block) host->addMidi(0, &reset, 1);
  });
  EXPECT_EQ(audioAllocationsCounted() - before, 0);
  EXPECT_EQ(out.size(), ref.samples.size());
}

// The built-in bank and the general set's patch text, set by path, play a song built with the
// general set as its render does; channel 10 keeps the set's drum kit even when the host asks
// it for another program, as a General MIDI file does.
// Incoming MIDI by the converter's rules: a note let go under the sustain pedal sounds until
// the pedal comes up (or it is struck again), and a bank's controllers line maps controllers
// and keeps them through program changes; each is heard exactly as the events written out.
TEST(Lv2Midi, PedalAndControllerMapAsTheConverterHasThem) {
  const std::string text = (scratch() / "mapped.txt").string();
  {
    std::ifstream in(kSource + "/songs/fixtures/fixture.patches");
    std::ofstream out(text);
    out << "controllers 11:7 74:~1\n" << in.rdbuf();  // 74 upside down
  }
  using E = MidiEvent;
  struct Case {
    const char* what;
    std::string bank;
    std::vector<MidiEvent> played, written;
    std::string writtenBank;
  } cases[] = {
      {"pedal", kFixture,
       {E{0, {0x90, 60, 100}}, E{100, {0xB0, 64, 127}}, E{2000, {0x80, 60, 0}}, E{3000, {0x90, 64, 90}},
        E{5000, {0x90, 64, 0}}, E{8000, {0x90, 60, 80}}, E{9000, {0xB0, 64, 0}}, E{12000, {0x80, 60, 0}}},
       {E{0, {0x90, 60, 100}}, E{3000, {0x90, 64, 90}}, E{8000, {0x80, 60, 0}}, E{8000, {0x90, 60, 80}},
        E{9000, {0x80, 64, 0}}, E{12000, {0x80, 60, 0}}},
       kFixture},
      {"controllers", text,
       {E{0, {0x90, 60, 100}}, E{500, {0xB0, 11, 40}}, E{900, {0xB0, 74, 90}}, E{1000, {0xB0, 1, 5}},
        E{4000, {0xC0, 0}}, E{9000, {0x80, 60, 0}}},
       {E{0, {0x90, 60, 100}}, E{500, {0xB0, 7, 40}}, E{900, {0xB0, 1, 37}}, E{4000, {0xC0, 0}},
        E{4000, {0xB0, 1, 37}}, E{9000, {0x80, 60, 0}}},
       kSource + "/songs/fixtures/fixture.patches"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto played = instanceWithBank(c.bank, 44100, 1000);
    auto written = instanceWithBank(c.writtenBank, 44100, 1000);
    ASSERT_TRUE(played->ok() && written->ok());
    ASSERT_TRUE(played->log.empty()) << played->log[0];
    const std::vector<float> a = playEvents(*played, c.played, 30000, 1000);
    const std::vector<float> b = playEvents(*written, c.written, 30000, 1000);
    EXPECT_EQ(firstDifference(a, b), -1);
  }
}

TEST(Lv2Bank, GeneralSetBuiltInAndFromText) {
  const std::string patches = kSource + "/songs/general/patches.txt";
  const std::string image = (scratch() / "general.img").string();
  runTool("build " + kSource + "/songs/brackwater/brackwater.mid --patches " + patches + " -o " + image + " 2>/dev/null");
  const Reference& ref = reference(image, 44100);
  std::vector<MidiEvent> events = ref.events;
  int drumPrograms = 0;
  for (MidiEvent& e : events)
    if (e.bytes[0] == 0xC9) {
      e.bytes[1] = 0;
      ++drumPrograms;
    }
  ASSERT_GT(drumPrograms, 0);
  for (const std::string& bank : {std::string(), patches}) {
    SCOPED_TRACE(bank.empty() ? "built-in" : bank);
    auto host = bank.empty() ? std::make_unique<HostInstance>(world(), 44100, 1000) : instanceWithBank(bank, 44100, 1000);
    ASSERT_TRUE(host->ok());
    ASSERT_TRUE(host->log.empty()) << host->log[0];
    EXPECT_EQ(firstDifference(playEvents(*host, events, ref.frames(), 1000), ref.samples), -1);
  }
}

// The bank path and the bank's patch text go into the host's saved state and come back: a
// fresh instance restored from the saved file plays the song bit for bit; state saved with the
// built-in bank brings the built-in bank back.
// The host's state save of an instance into the folder `dir`; returns the state file.
std::string saveState(HostInstance& host, const fs::path& dir) {
  HostWorld& w = world();
  const std::string d = dir.string() + "/";
  LilvState* state = lilv_state_new_from_instance(w.plugin, host.instance, &w.map, nullptr, d.c_str(), d.c_str(),
                                                  d.c_str(), nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(lilv_state_save(w.world, &w.map, &w.unmap, state, nullptr, d.c_str(), "state.ttl"), 0);
  lilv_state_free(state);
  return d + "state.ttl";
}

// The host's restore of a saved state file into an instance.
void restoreState(HostInstance& host, const std::string& file) {
  HostWorld& w = world();
  LilvState* state = lilv_state_new_from_file(w.world, &w.map, nullptr, file.c_str());
  ASSERT_NE(state, nullptr);
  lilv_state_restore(state, host.instance, nullptr, nullptr, 0, nullptr);
  lilv_state_free(state);
}

TEST(Lv2State, BankPathSurvivesSaveAndRestore) {
  const Reference& ref = reference(kFixture, 44100);
  const fs::path dir = scratch() / "state";
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto save = [&](HostInstance& host, const std::string& name) { return saveState(host, dir / name); };
  auto restore = restoreState;
  auto saved = instanceWithBank(kFixture, 44100, 1000);
  ASSERT_TRUE(saved->ok());
  const std::string withBank = save(*saved, "bank");
  std::ifstream in(withBank);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("fixture.img"), std::string::npos) << text;
  EXPECT_NE(text.find("patches"), std::string::npos) << text;
  // The path is saved as the host maps it (here: beside the state), not where the file was.
  EXPECT_EQ(text.find(kFixture), std::string::npos) << text;

  HostInstance restored(world(), 44100, 1000);
  ASSERT_TRUE(restored.ok());
  restore(restored, withBank);
  ASSERT_TRUE(restored.log.empty()) << restored.log[0];
  EXPECT_EQ(firstDifference(playEvents(restored, ref.events, ref.frames(), 1000), ref.samples), -1);
  EXPECT_EQ(fs::path(restored.bankReplies.front()).filename(), "fixture.img");

  HostInstance plain(world(), 44100, 1000);
  ASSERT_TRUE(plain.ok());
  restore(restored, save(plain, "plain"));
  restored.run(1000);
  std::ifstream again(save(restored, "again"));
  const std::string resaved((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_EQ(resaved.find("fixture.img"), std::string::npos) << resaved;
  EXPECT_NE(resaved.find("Acoustic"), std::string::npos) << "the general set's patches";
  EXPECT_NE(resaved.find("controllers 1:1 7:7 10:3=64 11:~2 91:6=40 93:4"), std::string::npos) << "and its controllers line";
}


// The energy of the last quarter second of a stereo render at 44.1 kHz: a note that a restart
// cut off leaves nearly none.
static double tailLevel(const std::vector<float>& s) {
  double sum = 0;
  for (size_t i = s.size() - 22050; i < s.size(); ++i) sum += double(s[i]) * double(s[i]);
  return sum;
}

// The editor edits a patch's modulation list through the plugin's patches state (the
// framework's key and value message, as its window sends it). The same patches with other
// entries change in the running engine: a note held across the edit sounds on, the edit is
// heard, and the saved state holds it.
TEST(Lv2Editor, ModulationEditKeepsNotesSounding) {
  const std::string bank = kSource + "/songs/fixtures/fixture.patches";
  std::ifstream in(bank);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string last = "  mod velocity env1.amplify +16\n";  // the lead's, program 0
  ASSERT_NE(text.find(last), std::string::npos);
  text.insert(text.find(last) + last.size(), "  mod velocity filter1.cutoff +32\n");
  auto edited = instanceWithBank(bank, 44100, 1000), plain = instanceWithBank(bank, 44100, 1000);
  ASSERT_TRUE(edited->ok() && plain->ok());
  const std::vector<MidiEvent> note = {MidiEvent{0, {0x90, 60, 100}}};
  const std::vector<float> before = playEvents(*edited, note, 20000, 1000);
  EXPECT_EQ(firstDifference(before, playEvents(*plain, note, 20000, 1000)), -1);
  edited->addKeyValue(0, "patches", text);
  const std::vector<float> after = playEvents(*edited, {}, 20000, 1000), unedited = playEvents(*plain, {}, 20000, 1000);
  ASSERT_TRUE(edited->log.empty()) << edited->log[0];
  EXPECT_NE(firstDifference(after, unedited), -1) << "the edit is heard";
  // Started afresh, the note would stop: the last quarter second keeps the unedited level.
  ASSERT_GT(tailLevel(unedited), 0.0);
  EXPECT_GT(tailLevel(after), 0.25 * tailLevel(unedited));
  SongText saved;
  std::string error;
  ASSERT_TRUE(parseSongText(edited->savedState("patches"), "saved", saved, error)) << error;
  ASSERT_FALSE(saved.patches.empty());
  const std::vector<ModEntryText>& mods = saved.patches[0].mods;
  ASSERT_EQ(mods.size(), 4u);
  EXPECT_EQ(mods[3].source, 0);
  EXPECT_EQ(mods[3].amount, 64 + 32);
  EXPECT_STREQ(patchParamName(mods[3].destination), "filter1.cutoff");
}

// A host's undo of an edit restores the whole state saved before it: the bank's path, then its
// patches. The bank in use, named again with the same bytes, is not loaded afresh: a note held
// across the undo sounds on, and the patches are the saved ones again. A bank file whose bytes
// changed meanwhile is loaded afresh.
TEST(Lv2Editor, UndoToTheSameBankKeepsNotesSounding) {
  const fs::path dir = scratch() / "undo";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string bank = (dir / "quay.txt").string();
  fs::copy_file(kSource + "/songs/fixtures/fixture.patches", bank);
  std::ifstream in(bank);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string last = "  mod velocity env1.amplify +16\n";  // the lead's, program 0
  ASSERT_NE(text.find(last), std::string::npos);
  std::string edit = text;
  edit.insert(edit.find(last) + last.size(), "  mod velocity filter1.cutoff +32\n");
  auto host = instanceWithBank(bank, 44100, 1000), plain = instanceWithBank(bank, 44100, 1000);
  ASSERT_TRUE(host->ok() && plain->ok());
  const std::string before = saveState(*host, dir / "before");
  auto leadEntries = [&] {
    SongText saved;
    std::string error;
    EXPECT_TRUE(parseSongText(host->savedState("patches"), "saved", saved, error)) << error;
    return saved.patches.empty() ? size_t(0) : saved.patches[0].mods.size();
  };
  host->addKeyValue(0, "patches", edit);
  host->run(0);
  ASSERT_EQ(leadEntries(), 4u);
  const std::vector<MidiEvent> note = {MidiEvent{0, {0x90, 60, 100}}};
  playEvents(*host, note, 20000, 1000);
  playEvents(*plain, note, 20000, 1000);
  restoreState(*host, before);
  const std::vector<float> after = playEvents(*host, {}, 20000, 1000), unedited = playEvents(*plain, {}, 20000, 1000);
  ASSERT_TRUE(host->log.empty()) << host->log[0];
  EXPECT_EQ(leadEntries(), 3u) << "the undo takes the edit back";
  // Loaded afresh, the note would stop: the last quarter second keeps the unedited level.
  ASSERT_GT(tailLevel(unedited), 0.0);
  EXPECT_GT(tailLevel(after), 0.25 * tailLevel(unedited));

  // The file's bytes changed: naming it loads its new contents afresh, and the note stops.
  std::ofstream(bank, std::ios::trunc) << edit;
  host->addSetBank(0, bank);
  host->run(0);
  EXPECT_EQ(leadEntries(), 4u) << "the changed file is loaded";
  const std::vector<float> reloaded = playEvents(*host, {}, 20000, 1000), still = playEvents(*plain, {}, 20000, 1000);
  ASSERT_GT(tailLevel(still), 0.0);
  EXPECT_LT(tailLevel(reloaded), 0.01 * tailLevel(still));
}

// A bank edited in the instrument (a modulation entry through the patches state, a parameter
// through its control port) and saved as patch text builds, with songtool build --patches, the
// sound the instrument played: the render of the built song and the instrument's output are
// the same bits.
TEST(Lv2Editor, SavedBankBuildsTheSoundHeard) {
  const Reference& shipped = reference(kShipped, 44100);
  auto host = instanceWithBank(kShipped, 44100, 1000);
  ASSERT_TRUE(host->ok());
  std::string text = host->savedState("patches");
  SongText shown;
  std::string error;
  ASSERT_TRUE(parseSongText(text, "saved", shown, error)) << error;
  const size_t header = text.find("\npatch ");
  ASSERT_NE(header, std::string::npos);
  text.insert(text.find('\n', header + 1) + 1, "  mod velocity filter1.cutoff +32\n");
  host->addKeyValue(0, "patches", text);
  int level = -1;
  for (int i = 0; i < kPatchParams; ++i)
    if (std::string(patchParamName(i)) == "osc1.level") level = i;
  ASSERT_GE(level, 0);
  host->setControl("osc1_level", float((shown.patches[0].params[level] + 40) % 129));
  // The song's notes: the MIDI file is the same, only the bank differs.
  const std::vector<float> heard = playEvents(*host, shipped.events, shipped.frames(), 1000);
  ASSERT_TRUE(host->log.empty()) << host->log[0];
  EXPECT_NE(firstDifference(heard, shipped.samples), -1) << "the edits are heard";
  const fs::path file = scratch() / "edited.txt", image = scratch() / "edited.img";
  std::ofstream(file) << host->savedState("patches");
  runTool("build " + kSource + "/songs/brackwater/brackwater.mid --patches " + file.string() + " --lyrics " + kSource +
          "/songs/brackwater/lyrics.txt -o " + image.string() + " 2>/dev/null");
  EXPECT_EQ(firstDifference(heard, reference(image.string(), 44100).samples), -1);
}

}  // namespace
