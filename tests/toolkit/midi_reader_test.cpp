// Standard MIDI File reader: event decoding, running status, and errors with byte offsets.
#include "toolkit/midi_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes header(int format, int tracks, int division) {
  return {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, uint8_t(format), 0, uint8_t(tracks),
          uint8_t(division >> 8), uint8_t(division)};
}

Bytes trackChunk(const Bytes& body) {
  Bytes t(8 + body.size());
  const uint8_t head[8] = {'M', 'T', 'r', 'k', uint8_t(body.size() >> 24), uint8_t(body.size() >> 16),
                           uint8_t(body.size() >> 8), uint8_t(body.size())};
  std::copy(head, head + 8, t.begin());
  std::copy(body.begin(), body.end(), t.begin() + 8);
  return t;
}

Bytes file(int format, int division, const std::vector<Bytes>& bodies) {
  Bytes f = header(format, int(bodies.size()), division);
  for (const Bytes& b : bodies) {
    Bytes t = trackChunk(b);
    f.insert(f.end(), t.begin(), t.end());
  }
  return f;
}

const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(MidiReader, DecodesEventsWithRunningStatusAndAbsoluteTicks) {
  Bytes body = {
      0x00, 0x90, 60, 100,              // note-on
      0x10, 62, 90,                     // running status: another note-on at tick 16
      0x81, 0x00, 60, 0,                // delta 128, running status, velocity 0
      0x00, 0x80, 62, 64,               // note-off
      0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo meta keeps running status
      0x00, 64, 10,                     // data bytes under 0x80 status again
      0x00, 0xC3, 5,                    // program change, one data byte
      0x00, 0xF0, 0x02, 0x43, 0xF7,     // sysex
      0x83, 0x60, 0xE1, 0x00, 0x40,     // delta 480, pitch bend
      0x05, 0xFF, 0x2F, 0x00};          // end of track at 629
  MidiFile m;
  std::string err;
  ASSERT_TRUE(midiParse(file(0, 96, {body}).data(), file(0, 96, {body}).size(), "x.mid", m, err)) << err;
  EXPECT_EQ(m.format, 0);
  EXPECT_EQ(m.ticksPerQuarter, 96);
  ASSERT_EQ(m.tracks.size(), 1u);
  const MidiTrack& t = m.tracks[0];
  EXPECT_TRUE(t.hasEnd);
  EXPECT_EQ(t.endTick, 629u);
  struct Want {
    uint32_t tick;
    uint8_t status, d1, d2;
  };
  const Want want[] = {{0, 0x90, 60, 100}, {16, 0x90, 62, 90}, {144, 0x90, 60, 0}, {144, 0x80, 62, 64},
                       {144, 0xFF, 0x51, 0}, {144, 0x80, 64, 10}, {144, 0xC3, 5, 0},
                       {144, 0xF0, 0, 0},    {624, 0xE1, 0x00, 0x40}};
  ASSERT_EQ(t.events.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(t.events[i].tick, want[i].tick) << i;
    EXPECT_EQ(t.events[i].status, want[i].status) << i;
    EXPECT_EQ(t.events[i].data1, want[i].d1) << i;
    if (want[i].status < 0xF0) {
      EXPECT_EQ(t.events[i].data2, want[i].d2) << i;
    }
  }
  EXPECT_EQ(t.events[4].payload, (Bytes{0x07, 0xA1, 0x20}));
  EXPECT_EQ(t.events[7].payload, (Bytes{0x43, 0xF7}));
  EXPECT_EQ(t.events[0].offset, 14u + 8u + 1u);  // the status byte after the first delta
  EXPECT_TRUE(m.warnings.empty());
}

TEST(MidiReader, ToleratesOdditiesWithWarnings) {
  // An unknown chunk, a track without end-of-track, bytes after the end, stray tail bytes.
  Bytes f = header(1, 2, 480);
  f = cat(f, {'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 1, 2});
  f = cat(f, trackChunk({0x00, 0x90, 60, 1, 0x60, 0x80, 60, 0}));
  f = cat(f, trackChunk(cat(kEnd, {0x00, 0x90})));
  f = cat(f, {0, 0, 0});
  MidiFile m;
  std::string err;
  ASSERT_TRUE(midiParse(f.data(), f.size(), "x.mid", m, err)) << err;
  ASSERT_EQ(m.tracks.size(), 2u);
  EXPECT_FALSE(m.tracks[0].hasEnd);
  EXPECT_EQ(m.tracks[0].endTick, 0x60u);
  EXPECT_EQ(m.warnings.size(), 4u);
}

TEST(MidiReader, MalformedFilesGiveTheByteOffset) {
  const Bytes ok = file(1, 96, {cat({0x00, 0x90, 60, 100}, kEnd)});
  auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    Bytes b = ok;
    size_t i = at;
    for (uint8_t v : bytes) b[i++] = v;
    return b;
  };
  const struct {
    Bytes bytes;
    const char* want;
  } cases[] = {
      {Bytes{'M', 'T', 'h'}, "x.mid: byte 0: not a Standard MIDI File"},
      {with(9, {2}), "x.mid: byte 8: format 2"},
      {with(9, {7}), "x.mid: byte 8: unknown format 7"},
      {with(12, {0xE7, 0x28}), "x.mid: byte 12: SMPTE time division"},
      {with(12, {0, 0}), "x.mid: byte 12: time division of 0"},
      {with(7, {2}), "x.mid: byte 4: header chunk of 2 bytes is too short"},
      {with(21, {40}), "x.mid: byte 18: track chunk 1 claims 40 bytes but only 8 remain"},
      {with(23, {0x40}), "x.mid: byte 23: data byte 0x40 without a status byte"},
      {with(25, {0x90}), "x.mid: byte 25: status byte 0x90 where a data byte of message 0x90"},
      {with(23, {0xF8}), "x.mid: byte 23: status byte 0xF8 is not allowed"},
      {with(22, {0x81, 0x82, 0x83, 0x84}), "x.mid: byte 22: delta time is longer than four bytes"},
      {with(29, {0x05}), "x.mid: byte 27: meta event 0x2F of 5 bytes runs past the end"},
      {with(11, {3}), "x.mid: byte 30: the header announces 3 tracks but the file holds 1"},
      {file(1, 96, {{0x00, 0x90, 60}}), "x.mid: byte 23: channel message cut off"},
      {file(1, 96, {{0x00, 0xF0, 0x09, 1}}), "x.mid: byte 23: sysex of 9 bytes runs past"},
      {file(1, 96, {{0x00}}), "x.mid: byte 23: event missing after its delta time"},
  };
  for (const auto& c : cases) {
    MidiFile m;
    std::string err;
    EXPECT_FALSE(midiParse(c.bytes.data(), c.bytes.size(), "x.mid", m, err)) << c.want;
    EXPECT_EQ(err.rfind(c.want, 0), 0u) << "got: " << err << "\nwant: " << c.want;
  }
}

TEST(MidiReader, TicksBeyond32BitsAreRefused) {
  Bytes body;
  for (int i = 0; i < 17; ++i) body = cat(body, {0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 0});
  Bytes f = file(1, 96, {cat(body, kEnd)});
  MidiFile m;
  std::string err;
  EXPECT_FALSE(midiParse(f.data(), f.size(), "x.mid", m, err));
  EXPECT_NE(err.find("tick position beyond 2^32 (track 1)"), std::string::npos) << err;
}

TEST(MidiReader, EveryTruncationFailsCleanly) {
  Bytes body = {0x00, 0xB0, 7, 100, 0x00, 0xFF, 0x03, 0x02, 'a', 'b', 0x10, 0xF0, 0x01, 0xF7,
                0x81, 0x00, 0x90, 60, 100, 0x10, 60, 0};
  Bytes f = file(1, 96, {cat(body, kEnd), cat(body, kEnd)});
  for (size_t n = 0; n < f.size(); ++n) {
    MidiFile m;
    std::string err;
    EXPECT_FALSE(midiParse(f.data(), n, "x.mid", m, err)) << n;
    EXPECT_EQ(err.rfind("x.mid: byte ", 0), 0u) << err;
  }
}

}  // namespace
