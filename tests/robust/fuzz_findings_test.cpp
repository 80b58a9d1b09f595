// Inputs the fuzzers found, each with what the reader must now say about it.
#include <gtest/gtest.h>

#include <string>

#include "toolkit/patch_text.h"

namespace {

// A program listed twice in one patch line used to look up the patch being defined before it
// existed (a read past the end of the patch list).
TEST(FuzzFindings, PatchText) {
  struct Input {
    const char* text;
    const char* error;  // nullptr: accepted
  };
  const Input inputs[] = {
      {"patch 4,9,9", "t.txt:1: program 9 is listed twice in the program list '4,9,9'"},
      {"patch 3-5,4 Lead\n", "t.txt:1: program 4 is listed twice in the program list '3-5,4'"},
      {"patch 4,0,96", nullptr},
  };
  for (const Input& in : inputs) {
    SongText text;
    std::string error;
    EXPECT_EQ(parseSongText(in.text, "t.txt", text, error), in.error == nullptr) << in.text;
    if (in.error) {
      EXPECT_EQ(error, in.error);
    }
  }
}

}  // namespace
