// Standard MIDI File reader: header and track chunks, running status, meta and sysex events.
#include "toolkit/midi_reader.h"

#include <cstring>

#include "toolkit/file_read.h"

namespace {

// Turns a Standard MIDI File held in memory into tracks of events with absolute ticks.
// midiReadFile loads the bytes and hands them to midiParse, which locates the MIDI data (possibly
// inside a RIFF wrapper), checks the header and then walks the chunks in file order. For each
// track chunk it sets up a Reader that ends with the chunk, so decoding an event cannot run into
// the next chunk. Faults stop the parse with a byte offset in the message, while tolerable
// oddities are added to the file's warnings and reading goes on.
struct Reader {
  const uint8_t* data;
  size_t end;  // one past the last readable byte
  size_t pos;
};

std::string hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", v & 0xFFu);
  return b;
}

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

}  // namespace

// Resets out first; after a failure out still holds whatever was read before the fault, so its
// contents count only when this returns true.
bool midiParse(const uint8_t* data, size_t size, const std::string& name, MidiFile& out,
               std::string& error) {
  out = MidiFile{};
  auto fail = [&](size_t offset, const std::string& msg) {
    error = name + ": byte " + std::to_string(offset) + ": " + msg;
    return false;
  };
  // base and limit bound the MIDI data inside the buffer. Positions stay relative to data, not to
  // base, so offsets in messages are real file offsets even with a RIFF wrapper.
  size_t base = 0;
  size_t limit = size;
  // A RIFF wrapper ("RMID") carries the file in its "data" chunk.
  if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "RMID", 4) == 0) {
    size_t p = 12;
    bool found = false;
    while (p + 8 <= size) {
      // RIFF lengths are little-endian, unlike the big-endian ones inside the MIDI data, so be32
      // does not fit here.
      uint32_t len = uint32_t(data[p + 4]) | uint32_t(data[p + 5]) << 8 |
                     uint32_t(data[p + 6]) << 16 | uint32_t(data[p + 7]) << 24;
      if (std::memcmp(data + p, "data", 4) == 0) {
        base = p + 8;
        // A data chunk that claims more bytes than remain is cut to the end of the buffer instead
        // of being refused.
        limit = len <= size - base ? base + len : size;
        found = true;
        break;
      }
      // RIFF pads chunks to an even length without counting the pad byte: a 5-byte chunk advances
      // p by 8 + 5 + 1 = 14.
      p += 8 + size_t(len) + (len & 1);
    }
    if (!found) return fail(12, "RIFF MIDI file without a 'data' chunk");
  }
  if (limit - base < 4 || std::memcmp(data + base, "MThd", 4) != 0)
    return fail(base, "not a Standard MIDI File (no 'MThd' header chunk)");
  if (limit - base < 14) return fail(base, "the 'MThd' header chunk is cut off (14 bytes needed)");
  uint32_t headerLength = be32(data + base + 4);
  if (headerLength < 6) return fail(base + 4, "header chunk of " + std::to_string(headerLength) +
                                                  " bytes is too short (6 needed)");
  // The 14-byte check above keeps this subtraction from wrapping. Headers longer than 6 bytes are
  // accepted, and their extra bytes are skipped when pos is set.
  if (headerLength > limit - base - 8) return fail(base + 4, "header chunk runs past the end of the file");
  int format = be16(data + base + 8);
  int trackCount = be16(data + base + 10);
  unsigned division = be16(data + base + 12);
  if (format == 2)
    return fail(base + 8, "format 2 (independent sequences) is not supported; only formats 0 and 1");
  if (format > 2) return fail(base + 8, "unknown format " + std::to_string(format));
  if (division & 0x8000u)
    return fail(base + 12, "SMPTE time division is not supported; only ticks per quarter note");
  if (division == 0) return fail(base + 12, "time division of 0 ticks per quarter note");
  out.format = format;
  out.ticksPerQuarter = int(division);

  size_t pos = base + 8 + headerLength;
  while (pos < limit) {
    if (limit - pos < 8) {
      out.warnings.push_back(name + ": byte " + std::to_string(pos) + ": " +
                             std::to_string(limit - pos) + " stray bytes after the last chunk ignored");
      break;
    }
    uint32_t length = be32(data + pos + 4);
    bool isTrack = std::memcmp(data + pos, "MTrk", 4) == 0;
    // Comparing against what remains avoids a sum that could overflow; the stray-byte check has
    // already ensured that at least 8 bytes are left.
    if (length > limit - pos - 8) {
      if (!isTrack) {
        out.warnings.push_back(name + ": byte " + std::to_string(pos) +
                               ": truncated unknown chunk at the end ignored");
        break;
      }
      return fail(pos + 4, "track chunk " + std::to_string(out.tracks.size() + 1) + " claims " +
                               std::to_string(length) + " bytes but only " +
                               std::to_string(limit - pos - 8) + " remain");
    }
    if (!isTrack) {
      char id[5] = {0};
      for (int i = 0; i < 4; ++i) {
        char c = char(data[pos + size_t(i)]);
        id[i] = (c >= 32 && c < 127) ? c : '?';
      }
      out.warnings.push_back(name + ": byte " + std::to_string(pos) + ": unknown chunk '" + id +
                             "' skipped");
      pos += 8 + size_t(length);
      continue;
    }
    MidiTrack track;
    track.offset = uint32_t(pos);
    int trackNo = int(out.tracks.size()) + 1;
    Reader r{data, pos + 8 + size_t(length), pos + 8};
    // Held in 64 bits so that adding a delta cannot wrap before the range check below sees the
    // sum.
    uint64_t tick = 0;
    // Last channel status in this track, 0 for none. It is declared inside the chunk loop, so
    // running status does not carry over into the next track.
    int running = 0;
    auto trackFail = [&](size_t at, const std::string& msg) {
      return fail(at, msg + " (track " + std::to_string(trackNo) + ")");
    };
    // Variable-length quantity, at most four bytes.
    auto readVarLen = [&](uint32_t& value, const char* what) {
      // Each byte gives seven bits, high part first, and a set top bit means another byte follows:
      // 0x81 0x48 is 1 * 128 + 72 = 200. Four bytes give at most 28 bits, so value cannot
      // overflow.
      value = 0;
      size_t start = r.pos;
      for (int i = 0; i < 4; ++i) {
        if (r.pos >= r.end) return trackFail(start, std::string(what) + " runs past the end of the track");
        uint8_t b = r.data[r.pos++];
        value = value << 7 | (b & 0x7Fu);
        if (!(b & 0x80)) return true;
      }
      return trackFail(start, std::string(what) + " is longer than four bytes");
    };
    while (r.pos < r.end) {
      uint32_t delta;
      if (!readVarLen(delta, "delta time")) return false;
      tick += delta;
      if (tick > 0xFFFFFFFFull) return trackFail(r.pos, "tick position beyond 2^32");
      if (r.pos >= r.end) return trackFail(r.pos, "event missing after its delta time");
      size_t at = r.pos;
      uint8_t b = r.data[r.pos];
      MidiEvent e{uint32_t(tick), uint32_t(at), 0, 0, 0, {}};
      // A byte below 0x80 is already the first data byte of a message that reuses the previous
      // status. It is left unread here so that the data loop below picks it up.
      if (b < 0x80) {
        if (!running) return trackFail(at, "data byte " + hex2(b) + " without a status byte (no running status)");
        e.status = uint8_t(running);
      } else {
        e.status = b;
        ++r.pos;
      }
      // Meta events leave running untouched, so a channel message after one may still omit its
      // status byte.
      if (e.status == 0xFF) {
        if (r.pos >= r.end) return trackFail(at, "meta event without a type");
        e.data1 = r.data[r.pos++];
        uint32_t len;
        if (!readVarLen(len, "meta event length")) return false;
        if (len > r.end - r.pos)
          return trackFail(at, "meta event " + hex2(e.data1) + " of " + std::to_string(len) +
                                   " bytes runs past the end of the track");
        // The end event is recorded in hasEnd and endTick instead of being listed, and it ends the
        // track even when chunk bytes remain.
        if (e.data1 == 0x2F) {
          track.hasEnd = true;
          track.endTick = uint32_t(tick);
          r.pos += len;
          if (r.pos < r.end)
            out.warnings.push_back(name + ": byte " + std::to_string(r.pos) + ": " +
                                   std::to_string(r.end - r.pos) +
                                   " bytes after the end of track " + std::to_string(trackNo) +
                                   " ignored");
          break;
        }
        // The payload is copied because the source buffer may not outlive the events: midiReadFile
        // frees its bytes on return.
        e.payload.assign(r.data + r.pos, r.data + r.pos + len);
        r.pos += len;
      } else if (e.status == 0xF0 || e.status == 0xF7) {
        running = 0;  // system exclusive cancels running status
        uint32_t len;
        if (!readVarLen(len, "sysex length")) return false;
        if (len > r.end - r.pos)
          return trackFail(at, "sysex of " + std::to_string(len) + " bytes runs past the end of the track");
        e.payload.assign(r.data + r.pos, r.data + r.pos + len);
        r.pos += len;
      } else if (e.status >= 0xF0) {
        return trackFail(at, "status byte " + hex2(e.status) + " is not allowed in a MIDI file");
      } else {
        running = e.status;
        int kind = e.status >> 4;
        // Program change (0xC) and channel pressure (0xD) carry one data byte, the other channel
        // messages two. With one byte, data2 stays 0.
        int count = (kind == 0xC || kind == 0xD) ? 1 : 2;
        for (int i = 0; i < count; ++i) {
          if (r.pos >= r.end) return trackFail(at, "channel message cut off by the end of the track");
          uint8_t d = r.data[r.pos];
          if (d >= 0x80)
            return trackFail(r.pos, "status byte " + hex2(d) + " where a data byte of message " +
                                        hex2(e.status) + " was expected");
          ++r.pos;
          (i == 0 ? e.data1 : e.data2) = d;
        }
      }
      track.events.push_back(std::move(e));
    }
    if (!track.hasEnd) {
      track.endTick = uint32_t(tick);
      out.warnings.push_back(name + ": track " + std::to_string(trackNo) +
                             " has no end-of-track event; it ends with its last event");
    }
    out.tracks.push_back(std::move(track));
    // Steps by the declared length, not by r.pos, so the next chunk is found even when the track
    // ended early.
    pos += 8 + size_t(length);
  }
  // Too few tracks means lost music and is an error; surplus tracks are kept with a warning.
  if (int(out.tracks.size()) < trackCount)
    return fail(limit, "the header announces " + std::to_string(trackCount) +
                           " tracks but the file holds " + std::to_string(out.tracks.size()));
  if (int(out.tracks.size()) > trackCount)
    out.warnings.push_back(name + ": the header announces " + std::to_string(trackCount) +
                           " tracks; all " + std::to_string(out.tracks.size()) + " are read");
  if (format == 0 && out.tracks.size() > 1)
    out.warnings.push_back(name + ": format 0 file with " + std::to_string(out.tracks.size()) +
                           " tracks; all are merged");
  return true;
}

bool midiReadFile(const std::string& path, MidiFile& out, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!readWholeFile(path, bytes, error)) return false;
  return midiParse(bytes.data(), bytes.size(), path, out, error);
}
