// Transport: start with pre-roll, stop, fade, the mix flag and the end of the song.
#include "player/player.h"

#include <gtest/gtest.h>

#include "test_song.h"

namespace {

// Notes at ticks 0, 100, 300 with 100 ticks per quarter at the default tempo: 22050 frames
// per 100 ticks at 44100 Hz.
std::vector<uint8_t> threeNotes() {
  SongSource s = testSong();
  s.ticksPerQuarter = 100;
  s.channels[0].notes = {{0, 60, 100}, {100, 60, 0}, {300, 62, 100}};
  return songWrite(s);
}

std::vector<float> ones(uint32_t frames) { return std::vector<float>(2 * size_t(frames), 1.0f); }

TEST(Transport, PreRollDeliversEarlierEventsAtOnceAndLeavesTheRestToTheRender) {
  std::vector<uint8_t> img = threeNotes();
  std::vector<StepRecord> steps;
  loadRecording(img, steps);
  playerStart(1000);  // frame 44100
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1].tick, 100u);
  EXPECT_TRUE(playerIsPlaying());
  EXPECT_EQ(gPlayer.framesToNextEvent, 66150u - 44100u);
  renderFrames(30000);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[2].tick, 300u);
  EXPECT_EQ(steps[2].frame, 22050u);
  EXPECT_EQ(gPlayer.transportState.load(), Ended);
  EXPECT_FALSE(playerIsPlaying());
}

TEST(Transport, StartBeyondTheEndDispatchesEverythingAndEnds) {
  std::vector<uint8_t> img = threeNotes();
  std::vector<StepRecord> steps;
  loadRecording(img, steps);
  playerStart(60000);
  EXPECT_EQ(steps.size(), 3u);
  EXPECT_EQ(gPlayer.transportState.load(), Ended);
  EXPECT_EQ(gPlayer.ready.load(), 1);
  renderFrames(2048);  // the engine renders the tails
}

TEST(Transport, NegativeAndHugeRequestsAreHeldInRange) {
  std::vector<uint8_t> img = threeNotes();
  std::vector<StepRecord> steps;
  loadRecording(img, steps);
  // A negative start plays from the beginning, without pre-roll.
  playerStart(-500);
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(gPlayer.framesToNextEvent, 0u);
  EXPECT_TRUE(playerIsPlaying());
  // A fade longer than the int32 result is held at its largest length, not wrapped negative.
  EXPECT_EQ(playerFade(INT32_MAX), INT32_MAX);
  EXPECT_GT(gPlayer.fadeStep.load(), 0.0f);
  // A negative fade stops at once, like a fade of 0.
  EXPECT_EQ(playerFade(-1000), 0);
  EXPECT_FALSE(playerIsPlaying());
  // A start far past 2^32 frames dispatches everything, as a start beyond the end does.
  steps.clear();
  playerStart(INT32_MAX);
  EXPECT_EQ(steps.size(), 3u);
  EXPECT_EQ(gPlayer.transportState.load(), Ended);
}

TEST(Transport, FadeRequestsWhileNotReadyChangeNothing) {
  resetPlayer();
  EXPECT_EQ(playerFade(1000), 0);
  EXPECT_EQ(gPlayer.fadeStep.load(), 0.0f);
  // Loaded but never started: the gain is 0, so the step is 0 and nothing fades.
  std::vector<uint8_t> img = threeNotes();
  playerLoad(img.data(), 44100);
  EXPECT_EQ(playerFade(1000), 44100);
  EXPECT_EQ(gPlayer.fadeStep.load(), 0.0f);
  EXPECT_FALSE(playerIsPlaying());
}

TEST(Transport, FadeOfZeroStopsAtOnce) {
  std::vector<uint8_t> img = threeNotes();
  std::vector<StepRecord> steps;
  loadRecording(img, steps);
  playerStart(0);
  renderFrames(100);
  EXPECT_EQ(playerFade(0), 0);
  EXPECT_FALSE(playerIsPlaying());
  std::vector<float> buffer = ones(64);
  playerRender(buffer.data(), 64, 0);
  for (float x : buffer) ASSERT_EQ(x, 0.0f);
  EXPECT_EQ(steps.size(), 1u);
}

TEST(Transport, ALongFadeReachesZeroAtItsLengthAndStops) {
  std::vector<uint8_t> img = threeNotes();
  std::vector<StepRecord> steps;
  loadRecording(img, steps);
  playerStart(0);
  ASSERT_EQ(playerFade(1000), 44100);
  renderFrames(44099);
  EXPECT_GT(gPlayer.fadeGain.load(), 0.0f);
  EXPECT_LT(gPlayer.fadeGain.load(), 2.0f / 44100);
  EXPECT_TRUE(playerIsPlaying());
  renderFrames(2);
  EXPECT_EQ(gPlayer.fadeGain.load(), 0.0f);
  EXPECT_FALSE(playerIsPlaying());
  EXPECT_EQ(gPlayer.transportState.load(), Stopped);
  EXPECT_EQ(gPlayer.ready.load(), 1);
}

TEST(Transport, FadeScalesWhatTheMixFlagLeavesInTheBuffer) {
  std::vector<uint8_t> img = threeNotes();
  std::vector<StepRecord> steps;
  loadRecording(img, steps);
  // Not playing, mix set: the buffer keeps its content.
  std::vector<float> buffer = ones(256);
  playerRender(buffer.data(), 256, 1);
  for (float x : buffer) ASSERT_EQ(x, 1.0f);
  // Started and stopped again: the gain is 1 and a fade over 100 frames scales it frame by frame.
  playerStart(0);
  playerFade(0);
  ASSERT_EQ(playerFade(3), 132);
  gPlayer.fadeStep.store(0.01f);  // 100 frames, for round numbers
  playerRender(buffer.data(), 256, 1);
  EXPECT_EQ(buffer[0], 1.0f);
  EXPECT_EQ(buffer[1], 1.0f);
  EXPECT_NEAR(buffer[2 * 50], 0.5f, 1e-6f);
  EXPECT_NEAR(buffer[2 * 99 + 1], 0.01f, 1e-6f);
  EXPECT_EQ(buffer[2 * 101], 0.0f);
  EXPECT_EQ(buffer[2 * 255 + 1], 0.0f);
}

TEST(Transport, RenderOfZeroFramesRendersNothingButAZeroGainStillStops) {
  std::vector<uint8_t> img = threeNotes();
  std::vector<StepRecord> steps;
  loadRecording(img, steps);
  playerStart(0);
  float frame[2] = {1.0f, 1.0f};
  playerRender(frame, 0, 0);
  EXPECT_TRUE(steps.empty());
  EXPECT_TRUE(playerIsPlaying());
  gPlayer.fadeGain.store(0.0f);
  playerRender(frame, 0, 0);
  EXPECT_FALSE(playerIsPlaying());
  playerRender(nullptr, 16, 0);  // a null buffer is ignored
}

TEST(Transport, StartAfterACompletedFadePlaysAtFullGain) {
  std::vector<uint8_t> img = threeNotes();
  std::vector<StepRecord> steps;
  loadRecording(img, steps);
  playerStart(0);
  playerFade(10);
  renderFrames(1024);
  ASSERT_FALSE(playerIsPlaying());
  ASSERT_EQ(gPlayer.fadeGain.load(), 0.0f);
  steps.clear();
  playerStart(0);
  EXPECT_TRUE(playerIsPlaying());
  EXPECT_EQ(gPlayer.fadeGain.load(), 1.0f);
  EXPECT_EQ(gPlayer.fadeStep.load(), 0.0f);
  renderFrames(1024);
  EXPECT_EQ(steps.size(), 1u);  // the restart begins at the first event again
  EXPECT_EQ(steps[0].tick, 0u);
}

TEST(Transport, StartAfterStopIsIgnoredUntilTheNextLoad) {
  std::vector<uint8_t> img = threeNotes();
  std::vector<StepRecord> steps;
  loadRecording(img, steps);
  playerStart(0);
  playerStop();
  EXPECT_EQ(gPlayer.ready.load(), 0);
  playerStart(0);
  EXPECT_FALSE(playerIsPlaying());
  EXPECT_EQ(playerFade(1000), 0);
  std::vector<float> buffer = ones(32);
  playerRender(buffer.data(), 32, 0);
  for (float x : buffer) ASSERT_EQ(x, 0.0f);
  playerLoad(img.data(), 44100);
  playerStart(0);
  EXPECT_TRUE(playerIsPlaying());
}

TEST(Transport, RatesTheEngineCannotRenderAreNotLoaded) {
  std::vector<uint8_t> img = threeNotes();
  for (int32_t rate : {-1, 96469}) {
    resetPlayer();
    playerLoad(img.data(), rate);
    EXPECT_EQ(gPlayer.ready.load(), 0) << rate;
  }
  // A rate of 0 loads, but a start is refused.
  resetPlayer();
  playerLoad(img.data(), 0);
  EXPECT_EQ(gPlayer.ready.load(), 1);
  playerStart(0);
  EXPECT_FALSE(playerIsPlaying());
}

}  // namespace

namespace {

TEST(Transport, EveryRestartKeepsTheMeterModeAskedFor) {
  std::vector<uint8_t> img = threeNotes();
  std::vector<StepRecord> steps;
  loadRecording(img, steps);
  gPlayer.meterMode = 1;
  playerStart(0);  // initialises the engine afresh
  EXPECT_EQ(gPlayer.engine.meterMode, 1);
  gPlayer.meterMode = 0;
  playerStart(0);
  EXPECT_EQ(gPlayer.engine.meterMode, 0);
}

}  // namespace
