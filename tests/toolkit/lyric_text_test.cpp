// The lyric check reads text as the singing voice reads it, and the guide covers every code.
#include "toolkit/lyric_text.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace {

TEST(LyricText, CheckFindsWhatTheVoiceWouldSingAsAPause) {
  struct Case {
    const char* lyric;
    int column;           // 0: accepted
    const char* message;  // the start of the message
  } cases[] = {
      {"!DHAX_ !kwIH_k", 0, nullptr},
      {"br4AH 12 sil", 0, nullptr},  // digits before a code and before a space
      {"!qq zzz ng NG Ng", 0, nullptr},
      {"", 0, nullptr},
      {"!qq%% bad zzz", 4, "'%' is not a phoneme code"},
      {"!qq bad zzz", 6, "'a' starts no phoneme code here ('ad ')"},
      {"x", 1, "'x' starts no phoneme code"},
      {"AHc", 3, "'c' starts no phoneme code"},
      {"2!AH", 1, "the digits '2' stand before no phoneme code"},
      {"AH 30", 4, "the digits '30' stand before no phoneme code"},
      {"AH\tOH", 3, "byte 0x09 is not a phoneme code"},
      {"AH,OH", 3, "',' is not a phoneme code"},
  };
  for (const Case& c : cases) {
    int column = 0;
    std::string message;
    const bool ok = checkLyric(c.lyric, column, message);
    EXPECT_EQ(ok, c.column == 0) << c.lyric << ": " << message;
    if (c.column == 0) continue;
    EXPECT_EQ(column, c.column) << c.lyric;
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.lyric << ": " << message;
  }
}

TEST(LyricText, GuideNamesEveryCodeOnce) {
  std::istringstream lines(phonemeTable("text"));
  std::set<std::string> codes;
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_EQ(line.find('?'), std::string::npos) << line;  // a code without its line in the guide
    codes.insert(line.substr(0, line.find(' ')));
  }
  EXPECT_EQ(count, 51);
  EXPECT_EQ(codes.size(), 51u);
  // Every code passes the check alone, in both cases.
  for (const std::string& code : codes) {
    int column = 0;
    std::string message, upper = code;
    for (char& ch : upper) ch = char(std::toupper(ch));
    EXPECT_TRUE(checkLyric(code, column, message)) << code;
    EXPECT_TRUE(checkLyric(upper, column, message)) << upper;
  }
}

}  // namespace
