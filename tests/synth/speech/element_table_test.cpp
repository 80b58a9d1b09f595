// Element table: the stored form expands to the readable source, and the fixed rows hold.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "synth/speech/tables.h"

// Checks the element table that elementTableExpand produces, first against the readable text file
// and then against rows written out in the test. The text is parsed into rows of integers whose
// first field is the element number, followed by the columns. Small integers are exact as floats,
// so the values are compared for equality.
TEST(ElementTable, StoredFormExpandsToReadableSource) {
  std::ifstream in(std::string(BW_SOURCE_DIR) + "/synth/speech/element_table.txt");
  ASSERT_TRUE(in.good());
  std::vector<std::vector<int>> rows;
  std::string line;
  while (std::getline(in, line)) {
    // Everything from '#' on is dropped; without one, find returns npos and substr keeps the whole
    // line.
    std::istringstream fields(line.substr(0, line.find('#')));
    std::vector<int> row;
    for (int value; fields >> value;) row.push_back(value);
    // Blank lines and lines holding only a comment yield no numbers and must not count as
    // elements.
    if (!row.empty()) rows.push_back(row);
  }
  ASSERT_EQ(rows.size(), size_t(kElements));
  float table[kElements][kElementColumns];
  elementTableExpand(table);
  for (int e = 0; e < kElements; ++e) {
    // Asserted before the columns are read, because a short row would be indexed past its end.
    ASSERT_EQ(rows[e].size(), size_t(kElementColumns + 1));
    EXPECT_EQ(rows[e][0], e);
    for (int c = 0; c < kElementColumns; ++c)
      EXPECT_EQ(table[e][c], float(rows[e][c + 1])) << "element " << e << " column " << c;
  }
}

TEST(ElementTable, FixedRowsAndWeights) {
  struct Row {
    int element;
    float values[kElementColumns];
  };
  // These rows do not depend on the text file, so a change made to both the file and the stored
  // form still shows up here.
  const Row rows[] = {
      {0, {490, 60, 1480, 90, 2500, 150, 270, 62, 0, 0, -19, 64, 64, 47, 40, -16, -1, 4, 2}},
      {4, {790, 60, 880, 90, 2500, 150, 270, 62, 0, 0, -19, 64, 63, 43, 36, -16, -1, 15, 2}},
      {17, {250, 60, 2320, 90, 3200, 150, 270, 62, 0, 0, -19, 64, 47, 50, 45, -16, -1, 7, 2}},
      {18, {490, 60, 1480, 90, 2500, 150, 270, 0, 0, 0, -19, -16, -16, -16, -16, -16, -1, 5, 31}},
      {36, {480, 40, 1000, 170, 2200, 120, 360, 62, 0, 0, -19, 40, 44, 47, -16, 56, -1, 8, 11}},
      {47, {190, 60, 760, 90, 2500, 150, 270, 0, 60, 60, -19, -16, -16, -16, -16, -16, -1, 8, 23}},
      {48, {190, 60, 760, 90, 2500, 150, 270, 0, 60, 60, -19, 38, 63, 57, 52, -16, -1, 1, 29}},
      {49, {190, 60, 760, 90, 2500, 150, 270, 0, 60, 60, -19, 38, 52, 47, 42, -16, -1, 2, 23}},
      {20, {400, 60, 1420, 90, 2560, 150, 270, 0, 32, 54, 51, -16, 14, 14, -16, -16, 45, 12, 18}},
      {54, {400, 200, 1720, 90, 2620, 220, 270, 0, 32, 60, -19, -16, 42, 42, 54, 50, 45, 12, 18}},
      {51, {280, 60, 1420, 90, 2560, 150, 270, 62, 0, 0, -19, 43, 54, 50, 47, 40, -1, 0, 30}},
  };
  float table[kElements][kElementColumns];
  elementTableExpand(table);
  for (const Row& r : rows)
    for (int c = 0; c < kElementColumns; ++c)
      EXPECT_EQ(table[r.element][c], r.values[c]) << "element " << r.element << " column " << c;
  // The stepper divides by the weights and counts durations in whole frames.
  EXPECT_EQ(table[60][17], 6.0f);
  EXPECT_EQ(table[8][17], 0.0f);
  // Column 17 may be 0, as for element 8, but not negative; column 18 stays within 2 to 31 for
  // every element.
  for (int e = 0; e < kElements; ++e) {
    EXPECT_GE(table[e][17], 0.0f) << e;
    EXPECT_GE(table[e][18], 2.0f) << e;
    EXPECT_LE(table[e][18], 31.0f) << e;
  }
}
