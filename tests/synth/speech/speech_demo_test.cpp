// The demo song sings every syllable of its lyric on its note, through the whole engine.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "player/player.h"
#include "synth/engine.h"

TEST(SpeechDemo, EachNoteHoldsItsSyllablesVowelAudibly) {
  std::ifstream in(std::string(BW_SOURCE_DIR) + "/songs/speech_demo/speech_demo.img", std::ios::binary);
  ASSERT_TRUE(in.good());
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});
  playerLoad(image.data(), 44100);
  playerStart(0);
  const SpeechVoice& s = engineSpeechState(gPlayer.engine);
  // "we sing the song of the sea / and the wind sings back to me": the vowel each note holds.
  const std::vector<int> expected = {17, 25, 0, 5, 0, 0, 17, 1, 0, 25, 25, 1, 61, 17};
  std::vector<int> held;
  std::vector<float> loudest;
  float buffer[2 * 128];
  for (int b = 0; b < 344 * 14; ++b) {
    bool holding = s.waitForNoteEnd != 0;
    playerRender(buffer, 128, 0);
    if (s.waitForNoteEnd && !holding) {
      held.push_back(s.currentElement);
      loudest.push_back(0.0f);
    }
    if (s.waitForNoteEnd) {
      float left, right;
      engineGetChannelLevel(gPlayer.engine, 15, left, right);
      loudest.back() = std::max(loudest.back(), left);
    }
  }
  EXPECT_EQ(held, expected);
  for (size_t i = 0; i < loudest.size(); ++i) EXPECT_GT(loudest[i], 0.001f) << "syllable " << i;
}
