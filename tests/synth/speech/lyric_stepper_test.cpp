// Lyric stepper: syntax, timing of elements, wait marks, the hooks and controller 4.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "speech_fixture.h"
#include "synth/engine.h"

using Runs = std::vector<std::pair<int, int>>;

TEST(LyricStepper, EveryPhonemeCodeParsesToItsOwnEntryInAnyCase) {
  for (int i = 0; i < 51; ++i) {
    std::string lower(kPhonemeTable[i].code);
    std::string upper = lower;
    for (char& c : upper) c = char(c - 32);
    for (const std::string& text : {lower, upper}) {
      SpeechVoice v;
      initVoice(v, text.c_str());
      speechStep(v);
      EXPECT_EQ(v.phoneme, i) << text;
      EXPECT_EQ(v.currentElement, kPhonemeTable[i].elements[0]) << text;
    }
  }
}

TEST(LyricStepper, SyllableWaitsForNoteOnThenHoldsVowelUntilNoteOff) {
  SpeechVoice v;
  initVoice(v, "!DHAX_ ");
  // Nothing advances before the note-on.
  EXPECT_EQ(elementRuns(v, 50), (Runs{{18, 50}}));
  EXPECT_EQ(v.waitForNoteStart, 1);

  speechNoteStartHook(v);
  Runs expected = {{12, elementBlocks(12)}, {51, elementBlocks(51)}, {13, elementBlocks(13)},
                   {0, elementBlocks(0) + 40}};
  int sung = elementBlocks(12) + elementBlocks(51) + elementBlocks(13) + elementBlocks(0);
  EXPECT_EQ(elementBlocks(0), 12);
  EXPECT_EQ(elementRuns(v, sung + 40), expected);
  EXPECT_EQ(v.waitForNoteEnd, 1);

  speechNoteEndHook(v);
  // The space sings the pause for 5 frames; then the lyric starts over: the pause once,
  // its first frame a single block, then the "!" waits again.
  EXPECT_EQ(elementRuns(v, 15 + 13 + 30), (Runs{{18, 15 + 13 + 30}}));
  EXPECT_EQ(v.waitForNoteStart, 1);
  EXPECT_EQ(v.textPosition, v.textStart + 1);
}

TEST(LyricStepper, LongestCodeInTableOrderAndDurationDigits) {
  struct Case {
    const char* text;
    Runs runs;  // first runs of the lyric
    int multiplier;
  };
  const Case cases[] = {
      {"kwIH", {{31, elementBlocks(31)}, {32, 3}, {33, elementBlocks(33)}, {63, elementBlocks(63)},
                {25, elementBlocks(25)}}, 1},
      {"br4AH", {{6, elementBlocks(6)}, {7, 3}, {8, 3}, {52, elementBlocks(52)}, {60, 72}}, 4},
      {"12 ", {{18, 180}}, 12},
      {"0aa", {{4, elementBlocks(4)}}, 1},
      {"NG", {{38, elementBlocks(38)}}, 1},
      {"Ng", {{38, elementBlocks(38)}}, 1},
      {"ng", {{38, elementBlocks(38)}}, 1},
      {"dhd", {{12, elementBlocks(12)}, {51, 3}, {13, elementBlocks(13)}, {11, elementBlocks(11)}}, 1},
      {"sil", {{50, elementBlocks(50)}}, 1},
      {"x.", {{18, 15}, {18, 15}}, 1},  // two pauses: runs of one element merge below
  };
  for (const Case& c : cases) {
    SpeechVoice v;
    initVoice(v, c.text);
    int blocks = 0;
    Runs expected = c.runs;
    for (auto& r : expected) blocks += r.second;
    // Merge adjacent runs of the same element, as elementRuns reports them.
    Runs merged;
    for (auto& r : expected) {
      if (!merged.empty() && merged.back().first == r.first)
        merged.back().second += r.second;
      else
        merged.push_back(r);
    }
    EXPECT_EQ(elementRuns(v, blocks), merged) << c.text;
    EXPECT_EQ(v.durationMultiplier, c.multiplier) << c.text;
  }
}

TEST(LyricStepper, RestartAtEndOfTextMakesFirstFrameOneBlock) {
  SpeechVoice v;
  initVoice(v, "aa");
  int frames = elementBlocks(4) / 3;
  EXPECT_EQ(elementRuns(v, 3 * frames), (Runs{{4, 3 * frames}}));
  // End of text: "aa" again, its first frame lasting a single block.
  speechStep(v);
  EXPECT_EQ(v.textPosition, v.textStart + 2);
  EXPECT_EQ(v.blockCountdown, 0);
  EXPECT_EQ(v.framesLeft, frames - 1);
  EXPECT_EQ(elementRuns(v, 3 * (frames - 1)), (Runs{{4, 3 * (frames - 1)}}));
  EXPECT_EQ(v.framesLeft, 0);
  EXPECT_EQ(v.blockCountdown, 0);
}

TEST(LyricStepper, EmptyLyricSingsPauseForever) {
  SpeechVoice v;
  initVoice(v, "");
  EXPECT_EQ(elementRuns(v, 500), (Runs{{18, 500}}));
  EXPECT_EQ(v.textPosition, v.textStart);
}

TEST(LyricStepper, InterpolationFollowsTransitionWeights) {
  SpeechVoice v;
  initVoice(v, "aaiy ");
  elementRuns(v, elementBlocks(4));
  float expected[kSynthValues];
  // Equal weights: t = x^1, from just below 1 at the first block to 0 at the last.
  int n = elementBlocks(17);
  for (int b = 1; b <= n; ++b) {
    speechStep(v);
    ASSERT_EQ(v.currentElement, 17);
    float x = float(n - b) * (1.0f / float(n));
    computeTarget(v.synth, 17, 4, x > 0.0f ? powXY(x, 1.0f) : 0.0f, expected);
    for (int i = 0; i < kSynthValues; ++i) ASSERT_EQ(v.synth.target[i], expected[i]) << b;
  }
  // Weights 2 and 31 differ by more than 8: the pause sounds at once.
  speechStep(v);
  ASSERT_EQ(v.currentElement, 18);
  computeTarget(v.synth, 18, 18, 0.0f, expected);
  for (int i = 0; i < kSynthValues; ++i) EXPECT_EQ(v.synth.target[i], expected[i]);
}

TEST(LyricStepper, UnequalWeightsBendTheTransition) {
  // "m" (weight 11) into "ax" (weight 2) would jump; "w" (4) into "aa" (2) glides with x^2.
  SpeechVoice v;
  initVoice(v, "waa");
  elementRuns(v, elementBlocks(63));
  speechStep(v);
  int n = elementBlocks(4);
  float x = float(n - 1) * (1.0f / float(n));
  float expected[kSynthValues];
  computeTarget(v.synth, 4, 63, powXY(x, v.synth.elementTable[63][18] / v.synth.elementTable[4][18]), expected);
  for (int i = 0; i < kSynthValues; ++i) EXPECT_EQ(v.synth.target[i], expected[i]);
}

TEST(LyricStepper, NoteEventsAreNotRemembered) {
  SpeechVoice v;
  initVoice(v, "!aa!_iy_");
  speechStep(v);
  speechNoteStartHook(v);
  speechNoteEndHook(v);  // no "_" pending: no effect later
  speechNoteStartHook(v);  // arrives while "aa" sings: the next "!" still waits
  EXPECT_EQ(elementRuns(v, elementBlocks(4) + 30), (Runs{{4, elementBlocks(4) + 30}}));
  EXPECT_EQ(v.waitForNoteStart, 1);
  speechNoteStartHook(v);
  speechStep(v);
  EXPECT_EQ(v.waitForNoteEnd, 1);
  speechNoteEndHook(v);
  EXPECT_EQ(elementRuns(v, elementBlocks(17)), (Runs{{17, elementBlocks(17)}}));
}

TEST(LyricStepper, ControllerFourSetsBlocksPerFrame) {
  struct Case {
    int value, blocksPerFrame;
  };
  // 63 asks for frames of no blocks; they last one block.
  for (Case c : {Case{70, 7}, Case{63, 1}, Case{127, 64}}) {
    SpeechVoice v;
    initVoice(v, "ax ");
    speechControllerHook(v, 4, c.value);
    EXPECT_EQ(v.blocksPerFrame, c.value - 63);
    int n = elementBlocks(0, 1, c.blocksPerFrame);
    EXPECT_EQ(elementRuns(v, n), (Runs{{0, n}})) << c.value;
    EXPECT_TRUE(std::isfinite(v.interpolationStep));
    EXPECT_TRUE(std::isfinite(v.synth.target[0]));
    speechStep(v);
    EXPECT_EQ(v.blockCountdown, c.blocksPerFrame - 1) << c.value;
  }
}

TEST(LyricStepper, ControllerFourSelectsLyricAfterRunningElement) {
  SpeechVoice v;
  initVoice(v, "aa", "iy");
  elementRuns(v, 5);
  int left = v.framesLeft * 3 + v.blockCountdown;
  speechControllerHook(v, 4, 1);
  EXPECT_EQ(v.currentElement, 18);  // the reset puts the pause in place at once
  EXPECT_EQ(elementRuns(v, left + elementBlocks(17)), (Runs{{18, left}, {17, elementBlocks(17)}}));

  // A null slot gives the empty string: pauses.
  speechControllerHook(v, 4, 2);
  EXPECT_STREQ(v.textStart, "");
  elementRuns(v, 200);
  EXPECT_EQ(v.currentElement, 18);

  // Back to lyric 0 restarts it.
  speechControllerHook(v, 4, 0);
  EXPECT_EQ(elementRuns(v, 200).back().first, 4);
}

TEST(LyricStepper, ControllerFiveSetsFormantScale) {
  SpeechVoice v;
  initVoice(v, "");
  speechControllerHook(v, 5, 64);
  EXPECT_EQ(v.synth.formantScale, 1.0f);
  speechControllerHook(v, 5, 127);
  EXPECT_EQ(v.synth.formantScale, exp2(63.0f / 128.0f));
  speechControllerHook(v, 5, 0);
  EXPECT_NEAR(v.synth.formantScale, 0.7071f, 1e-4f);
  // Other controllers leave the voice alone.
  for (int c : {1, 2, 3, 6, 7}) speechControllerHook(v, c, 100);
  EXPECT_EQ(v.synth.formantScale, exp2(-0.5f));
  EXPECT_EQ(v.blocksPerFrame, 3);
  EXPECT_STREQ(v.textStart, "");
}

TEST(LyricStepper, SetLyricsInstallsSlotsAndNullFirstLyricStopsTheText) {
  static EngineState engine{};
  SpeechVoice& v = engineSpeechState(engine);
  initVoice(v, nullptr);
  EXPECT_STREQ(v.textStart, "");  // null at initialisation becomes the empty string
  const char* slots[256] = {};
  slots[0] = "aa";
  slots[63] = "iy";
  slots[64] = "uw";
  speechSetLyrics(v, slots);
  EXPECT_EQ(v.textStart, slots[0]);
  EXPECT_EQ(v.textPosition, slots[0]);
  EXPECT_EQ(v.lyrics[63], slots[63]);

  slots[0] = nullptr;
  speechSetLyrics(v, slots);
  EXPECT_EQ(v.textPosition, nullptr);
  float target[kSynthValues];
  std::memcpy(target, v.synth.target, sizeof target);
  int countdown = v.blockCountdown, framesLeft = v.framesLeft;
  speechStep(v);
  EXPECT_EQ(std::memcmp(target, v.synth.target, sizeof target), 0);
  EXPECT_EQ(v.blockCountdown, countdown);
  EXPECT_EQ(v.framesLeft, framesLeft);
}

TEST(LyricStepper, DigitsAtTheEndAndHugeMultipliersStayInsideTheText) {
  // Digits before the terminator give a pause with that multiplier; the terminator is
  // then read as the end of the text, never stepped over.
  SpeechVoice v;
  static const char text[] = "aa12";
  initVoice(v, text);
  Runs runs = elementRuns(v, elementBlocks(4) + elementBlocks(18, 12) + 3);
  EXPECT_EQ(runs, (Runs{{4, elementBlocks(4)}, {18, elementBlocks(18, 12)}, {4, 3}}));
  EXPECT_LE(v.textPosition, text + 4);

  static const char huge[] = "99999999999999999999aa";
  initVoice(v, huge);
  speechStep(v);
  EXPECT_EQ(v.currentElement, 4);
  EXPECT_GT(v.durationMultiplier, 0);
  EXPECT_GT(v.framesLeft, 0);
  EXPECT_GT(v.interpolationStep, 0.0f);
}

TEST(LyricStepper, ArbitraryBytesNeverLeaveTheText) {
  uint32_t seed = 12345;
  for (int round = 0; round < 200; ++round) {
    char text[24];
    for (int i = 0; i < 23; ++i) {
      seed = seed * 1664525u + 1013904223u;
      char c = char(seed >> 24);
      text[i] = c == 0 ? '1' : c;
    }
    text[23] = 0;
    SpeechVoice v;
    initVoice(v, text);
    for (int b = 0; b < 3000; ++b) {
      if (v.waitForNoteStart) speechNoteStartHook(v);
      if (v.waitForNoteEnd) speechNoteEndHook(v);
      speechStep(v);
      ASSERT_GE(v.textPosition, text);
      ASSERT_LE(v.textPosition, text + 23);
      ASSERT_TRUE(v.currentElement >= 0 && v.currentElement < kElements);
      ASSERT_TRUE(std::isfinite(v.synth.target[0]));
    }
  }
}

// Raising the frame length while an element sounds must not push the transition past its
// ends: the targets stay between the two elements and the voice stays finite.
TEST(LyricStepper, LongerFramesInMidElementKeepTheTransitionInRange) {
  SpeechVoice v;
  initVoice(v, "ngthshdhzhchiheha eahohuhaxiyeraaaouweyayoyawowiaeauallwhixelrxhptkbdgmnfsvzlrwqyj");
  float frames[128 * 2];
  for (int block = 0; block < 6000; ++block) {
    // Alternate short and very long frames, so many elements are stretched in their middle.
    if (block % 23 == 7) speechControllerHook(v, 4, 127);
    if (block % 23 == 9) speechControllerHook(v, 4, 64);
    speechStep(v);
    for (int i = 0; i < 128; ++i) {
      frames[2 * i] = (i % 64 == 0) ? 1.0f : 0.0f;  // a pulse train as excitation
      frames[2 * i + 1] = 0.0f;
    }
    speechRender(v, frames, 128);
    for (float s : frames) ASSERT_TRUE(std::isfinite(s)) << "block " << block;
    for (float c : v.synth.target) ASSERT_TRUE(std::isfinite(c)) << "block " << block;
  }
}
