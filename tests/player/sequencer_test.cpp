// Sequencer: event ticks, stream contents with running status, same-tick entries, the end,
// and the frames between steps.
#include "player/sequencer.h"

#include <gtest/gtest.h>

#include "test_song.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Plays the whole song from position 0 and returns every step.
std::vector<StepRecord> playAll(const std::vector<uint8_t>& image) {
  std::vector<StepRecord> steps;
  loadRecording(image, steps);
  playerStart(0);
  for (int i = 0; i < 10000 && gPlayer.transportState.load() == Playing; ++i) renderFrames(1024);
  return steps;
}

TEST(Sequencer, FirstStepJumpsToTheEarliestEntry) {
  SongSource s = testSong();
  s.channels[4].notes = {{500, 60, 100}, {600, 60, 0}};
  s.tempoMap = {{700, 400000}};
  std::vector<uint8_t> img = songWrite(s);
  SongView v{};
  ASSERT_TRUE(songParse(v, img.data()));
  Sequencer seq{};
  sequencerRewind(seq, v);
  EXPECT_EQ(seq.currentTick, 0u);
  EXPECT_EQ(seq.nextEventTick, 500u);
  EXPECT_TRUE(sequencerBuildStep(seq, v, 44100));
  EXPECT_EQ(seq.currentTick, 500u);
  EXPECT_EQ(Bytes(seq.stream, seq.stream + seq.streamLength), (Bytes{0x94, 60, 100, 0xFD}));
  EXPECT_TRUE(sequencerBuildStep(seq, v, 44100));
  EXPECT_FALSE(sequencerBuildStep(seq, v, 44100));
  // A step that only carries a tempo entry delivers the bare terminator and the last one ends.
  EXPECT_EQ(seq.currentTick, 700u);
  EXPECT_EQ(Bytes(seq.stream, seq.stream + seq.streamLength), Bytes{0xFD});
  EXPECT_EQ(seq.tickRateNumerator, 441u * 400000u);
  EXPECT_EQ(seq.nextEventTick, kNoTick);
}

TEST(Sequencer, StreamsRunningStatusAndSameTickEntries) {
  SongSource s = testSong();
  s.channels[0].notes = {{0, 60, 100}, {0, 64, 100}, {10, 60, 0}, {10, 64, 0}};
  s.channels[0].programs = {{0, 5}, {1, 5}};
  s.channels[1].notes = {{10, 70, 90}};
  s.channels[1].controllers[6] = {{0, 90}, {0, 80}, {0, 70}};
  s.channels[1].controllers[0] = {{10, 3}};
  s.channels[1].pitchBends = {{10, 0, 64}};
  std::vector<StepRecord> steps = playAll(songWrite(s));
  ASSERT_EQ(steps.size(), 5u);
  // Channel order, then program, controllers, pitch bend, notes; one status per run.
  EXPECT_EQ(steps[0].stream, (Bytes{0xC0, 5, 0x90, 60, 100, 64, 100, 0xB1, 7, 90, 0xFD}));
  // Further same-tick controller entries come one per step, zero frames later, each stream
  // opening with its own status byte.
  EXPECT_EQ(steps[1].stream, (Bytes{0xB1, 7, 80, 0xFD}));
  EXPECT_EQ(steps[2].stream, (Bytes{0xB1, 7, 70, 0xFD}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(steps[i].tick, 0u);
    EXPECT_EQ(steps[i].frame, 0u);
  }
  EXPECT_EQ(steps[3].tick, 1u);
  EXPECT_EQ(steps[3].stream, (Bytes{0xC0, 5, 0xFD}));
  EXPECT_EQ(steps[4].tick, 10u);
  EXPECT_EQ(steps[4].stream, (Bytes{0x90, 60, 0, 64, 0, 0xB1, 1, 3, 0xE1, 0, 64, 0x91, 70, 90, 0xFD}));
  // The step that delivers the last entries ends the song.
  EXPECT_EQ(gPlayer.transportState.load(), Ended);
}

TEST(Sequencer, TicksBecomeFramesByTheExactRatioWithCarriedRemainder) {
  SongSource s = testSong();
  s.tempoMap = {{0, 371519}};
  for (uint32_t t = 0; t < 2000; ++t) s.channels[0].notes.push_back({t, 60, uint8_t(t & 1 ? 0 : 100)});
  std::vector<StepRecord> steps = playAll(songWrite(s));
  ASSERT_EQ(steps.size(), 2000u);
  EXPECT_EQ(steps[1].frame - steps[0].frame, 127u);
  EXPECT_EQ(steps[2].frame - steps[1].frame, 128u);
  EXPECT_EQ(steps[3].frame - steps[2].frame, 128u);
  // 163839879 / 1280000 frames per tick, none lost or gained: 1999 ticks take
  // floor(1999 * 163839879 / 1280000) frames.
  EXPECT_EQ(steps[1999].frame, uint64_t(1999) * 163839879 / 1280000);
}

TEST(Sequencer, StepsOnChunkBoundariesAreTakenInTheSameFrameWhateverTheChunkSize) {
  SongSource s = testSong();
  for (uint32_t t = 0; t < 300; t += 7) s.channels[2].notes.push_back({t, 40, uint8_t(t % 2 ? 0 : 50)});
  std::vector<uint8_t> img = songWrite(s);
  std::vector<uint64_t> reference;
  for (uint32_t chunk : {1u, 128u, 1024u, 3000u}) {
    std::vector<StepRecord> steps;
    loadRecording(img, steps);
    playerStart(0);
    while (gPlayer.transportState.load() == Playing) renderFrames(chunk, chunk);
    std::vector<uint64_t> frames;
    for (const StepRecord& r : steps) frames.push_back(r.frame);
    if (reference.empty()) reference = frames;
    EXPECT_EQ(frames, reference) << chunk;
  }
}

TEST(Sequencer, AStepTooLargeForTheBufferIsContinuedOnTheSameTick) {
  SongSource s = testSong();
  // 2100 notes on one tick: 4201 bytes with running status, more than one stream holds.
  for (int i = 0; i < 2100; ++i) s.channels[0].notes.push_back({0, uint8_t(i % 128), 1});
  s.channels[1].notes = {{0, 9, 9}};
  std::vector<StepRecord> steps = playAll(songWrite(s));
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].stream.size(), 4096u);  // status, 2047 notes, terminator
  EXPECT_EQ(steps[0].stream.back(), 0xFD);
  EXPECT_EQ(steps[1].tick, 0u);
  EXPECT_EQ(steps[1].frame, 0u);
  size_t notes = (steps[0].stream.size() - 2) / 2 + (steps[1].stream.size() - 2 - 3) / 2;
  EXPECT_EQ(notes, 2100u);
  // Channel 2 follows channel 1's last note, keeping the order of the whole tick.
  EXPECT_EQ(Bytes(steps[1].stream.end() - 4, steps[1].stream.end()), (Bytes{0x91, 9, 9, 0xFD}));
  EXPECT_EQ(steps[1].stream[0], 0x90);
}

}  // namespace
