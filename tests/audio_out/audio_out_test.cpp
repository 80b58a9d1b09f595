// AudioOut's feeder, driven step by step over the scripted buffer, and once with its thread.
#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>
#include "audio_out/audio_out_state.h"
#include "sound_double.h"

namespace {

// The callback's stream: sample i of the rendered stream is a known integer in 16-bit units.
int16_t streamSample(uint32_t i) { return int16_t(int32_t(i * 7919u % 30001u) - 15000); }

uint32_t gRendered;  // samples handed out so far
std::vector<uint32_t> gRequests;

void streamCallback(uint32_t context, float* frames, uint32_t count) {
  EXPECT_EQ(context, 77u);
  gRequests.push_back(count);
  for (uint32_t i = 0; i < count * 2; ++i) frames[i] = float(streamSample(gRendered++)) / 32768.0f;
}

int16_t bufferSample(uint32_t byteOffset) {
  int16_t v;
  std::memcpy(&v, gSound.bytes + byteOffset, 2);
  return v;
}

class AudioOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    soundDoubleReset();
    gRendered = 0;
    gRequests.clear();
  }
  void TearDown() override { audioClose(); }
  void open() { ASSERT_TRUE(audioOpenWith(soundDoubleOps(), streamCallback, 77, nullptr, false)); }
  // Moves the cursor and runs one pass of the feeder.
  void playTo(uint32_t cursor) {
    gSound.cursor = cursor;
    audioRefill();
  }
  // The buffer between two byte offsets holds the stream from sample `first` on.
  void expectStream(uint32_t from, uint32_t to, uint32_t first) {
    for (uint32_t b = from; b != to; b = (b + 2) % kSoundBufferBytes, ++first)
      ASSERT_EQ(bufferSample(b), streamSample(first)) << "byte " << b;
  }
};

TEST_F(AudioOutTest, OpenClearsTheBufferStartsLoopingAndCountsFromTheSilence) {
  open();
  EXPECT_STREQ(gSound.calls, "CEUP");
  for (uint32_t i = 0; i < kSoundBufferBytes; ++i) ASSERT_EQ(gSound.bytes[i], 0) << i;
  EXPECT_EQ(gAudioOut.writtenTotal, -65536);
  EXPECT_EQ(gAudioOut.writePosition, 0u);
  EXPECT_EQ(gAudioOut.outputScale.load(), 32768.0f);
  EXPECT_EQ(gAudioOut.format.bytesPerSecond, 176400u);
  EXPECT_EQ(audioPlayPosition(), -65536);
  gSound.cursor = 400;  // the silence plays: the position climbs towards 0
  EXPECT_EQ(audioPlayPosition(), -65536 + 400);
  EXPECT_TRUE(gRequests.empty());
  audioClose();
  EXPECT_EQ(gSound.releases.load(), 1);
}

TEST_F(AudioOutTest, EveryFailingStepOfOpenReleasesAndReportsFailure) {
  struct Case {
    SoundResult SoundDouble::*field;
    const char* calls;
  } cases[] = {
      {&SoundDouble::createResult, "CR"},
      {&SoundDouble::entireLockResult, "CER"},
      {&SoundDouble::unlockResult, "CEUR"},
      {&SoundDouble::playResult, "CEUPR"},
  };
  for (const Case& c : cases) {
    soundDoubleReset();
    gSound.*c.field = SoundFailed;
    EXPECT_FALSE(audioOpenWith(soundDoubleOps(), streamCallback, 77, nullptr, false));
    EXPECT_STREQ(gSound.calls, c.calls);
    EXPECT_EQ(gSound.releases.load(), 1);
    EXPECT_EQ(gAudioOut.thread, nullptr);
    // What a client calls on a closed AudioOut stays harmless.
    audioLock();
    audioUnlock();
    audioWake();
    EXPECT_EQ(audioPlayPosition(), gAudioOut.lastPosition);
  }
}

TEST_F(AudioOutTest, RefillsWhatThePlayCursorFreedInWholeBlocksOfEightFrames) {
  open();
  playTo(31);  // still inside the first 32-byte block
  EXPECT_TRUE(gRequests.empty());
  EXPECT_EQ(gSound.rangeLocks.load(), 0);
  playTo(100);
  ASSERT_EQ(gRequests.size(), 1u);
  EXPECT_EQ(gRequests[0], 24u);
  EXPECT_EQ(gAudioOut.writePosition, 96u);
  EXPECT_EQ(gAudioOut.writtenTotal, -65536 + 96);
  expectStream(0, 96, 0);
  EXPECT_EQ(bufferSample(96), 0);  // not yet refilled
  playTo(127);  // same block as 96: nothing to do
  EXPECT_EQ(gRequests.size(), 1u);
  playTo(4010);
  EXPECT_EQ(gRequests.back(), (4000u - 96u) / 4u);
  expectStream(0, 4000, 0);
  EXPECT_EQ(gSound.unlocks.load(), 1 + 2);
}

TEST_F(AudioOutTest, ARefillAcrossTheEndArrivesInTwoRegionsWithoutAGap) {
  open();
  playTo(65000);
  playTo(1030);
  EXPECT_EQ(gSound.lastLockOffset, 64992u);
  EXPECT_EQ(gSound.lastLockBytes, 65536u - 64992u + 1024u);
  EXPECT_EQ(gRequests.back(), (65536u - 64992u + 1024u) / 4u);
  // The whole loop holds one stream, from region 1 on into region 2.
  expectStream(1024, 0, 512);
  expectStream(0, 1024, 32768);
  EXPECT_EQ(gAudioOut.writtenTotal, -65536 + 65536 + 1024);
  // The cursor coming round to the write position again means a whole buffer to refill.
  playTo(1024 + 65536 - 32);
  playTo(1024);
  EXPECT_EQ(gRequests.back(), 8u);
}

TEST_F(AudioOutTest, ConversionRoundsToNearestEvenAndLimits) {
  struct Case {
    float in;
    int16_t out;
  } cases[] = {
      {1.0f, 32600}, {-1.0f, -32600}, {0.5f, 16384}, {0.0f, 0}, {-0.0f, 0},
      {2.5f / 32768, 2}, {3.5f / 32768, 4}, {-2.5f / 32768, -2}, {-3.5f / 32768, -4},
      {0.49f / 32768, 0}, {32600.5f / 32768, 32600}, {-32599.5f / 32768, -32600},
      {32599.4f / 32768, 32599}, {1e9f, 32600}, {-1e9f, -32600},
      {std::numeric_limits<float>::infinity(), 32600},
      {-std::numeric_limits<float>::infinity(), -32600},
  };
  for (const Case& c : cases) {
    int16_t out = 1234;
    audioConvert(&c.in, &out, 1, 32768.0f);
    EXPECT_EQ(out, c.out) << c.in;
  }
  float nan = std::numeric_limits<float>::quiet_NaN();
  int16_t out = 0;
  audioConvert(&nan, &out, 1, 32768.0f);
  EXPECT_TRUE(out == 32600 || out == -32600);
}

TEST_F(AudioOutTest, VolumeScalesTheConversion) {
  open();
  audioSetVolume(0.5f);
  EXPECT_EQ(gAudioOut.outputScale.load(), 16384.0f);
  gAudioOut.callback = [](uint32_t, float* f, uint32_t n) {
    for (uint32_t i = 0; i < 2 * n; ++i) f[i] = 1.0f;
  };
  playTo(32);
  for (uint32_t b = 0; b < 32; b += 2) EXPECT_EQ(bufferSample(b), 16384);
}

TEST_F(AudioOutTest, ALostBufferIsRestoredUntilItAnswers) {
  open();
  // Lost twice while reading the cursor: restored twice, then the refill runs as usual.
  gSound.lostCursorReads = 2;
  playTo(200);
  EXPECT_EQ(gSound.restores.load(), 2);
  ASSERT_EQ(gRequests.size(), 1u);
  EXPECT_EQ(gRequests[0], 48u);
  expectStream(0, 192, 0);

  // Lost on the lock: the range counts as written and the write position moves on; after
  // the restore the cursor is read again and only what it freed since is rendered.
  gSound.lostLocks = 1;
  gSound.cursorAfterRestore = 512;
  playTo(320);
  EXPECT_EQ(gSound.restores.load(), 3);
  ASSERT_EQ(gRequests.size(), 2u);
  EXPECT_EQ(gRequests[1], (512u - 320u) / 4u);
  EXPECT_EQ(gSound.lastLockOffset, 320u);
  EXPECT_EQ(gAudioOut.writePosition, 512u);
  EXPECT_EQ(gAudioOut.writtenTotal, -65536 + 512);
  EXPECT_EQ(bufferSample(192), 0);  // the lost stretch keeps the silence
  expectStream(320, 512, 96);
}

TEST_F(AudioOutTest, AFailedLockRendersButWritesNothing) {
  open();
  gSound.failedLocks = 1;
  playTo(64);
  ASSERT_EQ(gRequests.size(), 1u);  // the callback still renders the frames
  EXPECT_EQ(gSound.unlocks.load(), 1);  // only the one at open
  for (uint32_t b = 0; b < 64; ++b) ASSERT_EQ(gSound.bytes[b], 0);
  EXPECT_EQ(gAudioOut.writePosition, 64u);
  playTo(128);
  expectStream(64, 128, 32);  // refilling goes on from the write position

  // A failed cursor read keeps the previous cursor: nothing new to do.
  gSound.failedCursorReads = 1;
  playTo(1024);
  EXPECT_EQ(gRequests.size(), 2u);
}

TEST_F(AudioOutTest, PlayPositionTrustsOnlyACursorWithinAQuarterBuffer) {
  open();
  playTo(4096);
  gSound.cursor = 4096 + 100;
  EXPECT_EQ(audioPlayPosition(), -65536 + 4096 + 100);
  gSound.cursor = 4096 + 16384;  // a quarter buffer ahead: not trusted
  EXPECT_EQ(audioPlayPosition(), -65536 + 4096 + 100);
  gSound.cursor = 4096 + 16380;
  EXPECT_EQ(audioPlayPosition(), -65536 + 4096 + 16380);
  playTo(60000);
  playTo(100);  // wrapped: d is counted across the end
  gSound.cursor = 300;
  EXPECT_EQ(audioPlayPosition(), -65536 + 65536 + 96 + 300 - 96);
}

// The thread: it refills on its own, a wake starts a refill at once, the lock keeps refills
// out, and close ends it.
std::atomic<uint32_t> gThreadFrames;
void countingCallback(uint32_t, float* frames, uint32_t count) {
  for (uint32_t i = 0; i < 2 * count; ++i) frames[i] = 0.25f;
  gThreadFrames += count;
}

// Up to 30 s: a machine with every core busy (or a sanitizer build) may wake the thread late.
bool waitFor(uint32_t frames) {
  for (int i = 0; i < 6000; ++i) {
    if (gThreadFrames.load() >= frames) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST_F(AudioOutTest, TheFeederThreadRefillsAndStopsOnClose) {
  gThreadFrames = 0;
  ASSERT_TRUE(audioOpenWith(soundDoubleOps(), countingCallback, 0, nullptr, true));
  ASSERT_NE(gAudioOut.thread, nullptr);
  gSound.cursor = 1024;
  audioWake();
  EXPECT_TRUE(waitFor(256));

  audioLock();
  gSound.cursor = 2048;
  audioWake();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(gThreadFrames.load(), 256u);
  audioUnlock();
  EXPECT_TRUE(waitFor(512));

  audioClose();
  EXPECT_EQ(gAudioOut.thread, nullptr);
  EXPECT_EQ(gSound.releases.load(), 1);
  gSound.cursor = 4096;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(gThreadFrames.load(), 512u);
  EXPECT_EQ(bufferSample(0), 8192);
}

}  // namespace
