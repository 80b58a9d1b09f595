// Standard MIDI File reader: chunks, tracks and events with absolute ticks, every read bounds-checked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct MidiEvent {
  uint32_t tick;    // absolute tick within its track
  uint32_t offset;  // byte offset of the event's status (or first data byte) in the file
  uint8_t status;   // 0x80-0xEF channel message (running status resolved), 0xF0/0xF7 sysex, 0xFF meta
  uint8_t data1;    // channel message data, or the meta type
  uint8_t data2;
  std::vector<uint8_t> payload;  // meta and sysex contents
};

struct MidiTrack {
  std::vector<MidiEvent> events;  // in file order; the end-of-track event is not listed
  uint32_t endTick = 0;           // tick of the end-of-track event, or of the last event
  bool hasEnd = false;
  uint32_t offset = 0;  // file offset of the chunk
};

struct MidiFile {
  int format = 0;
  int ticksPerQuarter = 0;
  std::vector<MidiTrack> tracks;
  std::vector<std::string> warnings;  // oddities that did not stop the reading
};

// Parses a whole file held in memory. name is used in messages; on failure error reads
// "NAME: byte OFFSET: what is wrong". Formats 0 and 1 only; SMPTE time division is refused.
bool midiParse(const uint8_t* data, size_t size, const std::string& name, MidiFile& out,
               std::string& error);
bool midiReadFile(const std::string& path, MidiFile& out, std::string& error);
