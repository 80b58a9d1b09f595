// MIDI file to song source: merging tracks, splitting channels into lanes, the tempo map,
// dropped-event accounting and the patch bank of the programs a song selects.
#include "toolkit/midi_convert.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "toolkit/file_read.h"
#include "toolkit/lyric_text.h"

namespace {

// Kinds of dropped events, for the one-line-per-kind summary.
enum DropKind { DropController, DropPolyPressure, DropChannelPressure, DropSysex, DropMeta, DropMalformedMeta };

// Tally for one (kind, number, channel) key. The offset is that of the event met first in merged
// tick order, and the summary takes the smallest over the channels it joins.
struct DropCount {
  uint32_t count = 0;
  uint32_t firstOffset = 0;
};

// Returns null for a type without a name here, which metaLabel turns into "unknown type".
const char* metaName(int type) {
  switch (type) {
    case 0x00: return "sequence number";
    case 0x01: return "text";
    case 0x02: return "copyright";
    case 0x03: return "track name";
    case 0x04: return "instrument name";
    case 0x05: return "lyric";
    case 0x06: return "marker";
    case 0x07: return "cue point";
    case 0x08: return "program name";
    case 0x09: return "device name";
    case 0x20: return "channel prefix";
    case 0x21: return "port";
    case 0x51: return "tempo";
    case 0x54: return "SMPTE offset";
    case 0x58: return "time signature";
    case 0x59: return "key signature";
    case 0x7F: return "sequencer-specific";
    default: return nullptr;
  }
}

// Gives 0x20 as "channel prefix (0x20)" and an unnamed type such as 0x0A as "unknown type 0x0A".
std::string metaLabel(int type) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%02X", type);
  const char* n = metaName(type);
  return n ? std::string(n) + " (" + b + ")" : std::string("unknown type ") + b;
}

// What General MIDI files use a controller for, to name what is dropped.
const char* controllerName(int number) {
  switch (number) {
    case 0: return "bank select";
    case 1: return "modulation";
    case 2: return "breath";
    case 4: return "foot pedal";
    case 5: return "portamento time";
    case 6: return "data entry";
    case 7: return "volume";
    case 8: return "balance";
    case 10: return "pan";
    case 11: return "expression";
    case 32: return "bank select, low byte";
    case 38: return "data entry, low byte";
    case 64: return "sustain pedal";
    case 65: return "portamento";
    case 66: return "sostenuto pedal";
    case 67: return "soft pedal";
    case 71: return "resonance";
    case 72: return "release time";
    case 73: return "attack time";
    case 74: return "brightness";
    case 84: return "portamento control";
    case 91: return "reverb";
    case 93: return "chorus";
    case 94: return "detune";
    case 98: return "parameter number, low byte";
    case 99: return "parameter number";
    case 100: return "registered parameter, low byte";
    case 101: return "registered parameter";
    case 120: return "all sound off";
    case 121: return "reset all controllers";
    case 123: return "all notes off";
    // The caller then prints the number alone, without a name in brackets.
    default: return nullptr;
  }
}

// "1-9, 11" for the channels (1-16) in order.
std::string channelList(const std::vector<int>& channels) {
  // Each pass takes one run of consecutive numbers, so the input must be ascending: {1, 2, 3, 5}
  // gives "channels 1-3, 5". The word in front follows the count of channels, not of runs.
  std::string s;
  for (size_t i = 0; i < channels.size();) {
    size_t j = i;
    while (j + 1 < channels.size() && channels[j + 1] == channels[j] + 1) ++j;
    if (i > 0) s += ", ";
    s += std::to_string(channels[i]);
    if (j > i) s.append("-").append(std::to_string(channels[j]));
    i = j + 1;
  }
  return (channels.size() == 1 ? "channel " : "channels ") + s;
}

// Only appends an "s", so the noun passed in must form its plural that way.
std::string plural(uint32_t n, const char* one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

// Largest tempo the player's tick rate can hold at 48000 Hz: floor(48000/100) x tempo < 2^32.
constexpr uint32_t kMaxTempo = 8947848;

}  // namespace

// Fills the map with 0-based channels, -1 standing for a channel the text does not name:
// "16:5,5:16" sets map[15] = 4 and map[4] = 15. On failure the entries parsed before the faulty
// item stay in the map.
bool parseChannelMap(const std::string& text, int (&map)[16], std::string& error) {
  std::fill(map, map + 16, -1);
  size_t pos = 0;
  // The test includes the end of the text, so an empty text or one ending in a comma yields an
  // empty item, which is refused below.
  while (pos <= text.size()) {
    const size_t comma = text.find(',', pos);
    const std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    const size_t colon = item.find(':');
    int from = 0, to = 0;
    // The length and digit tests come before stoi, so it cannot throw or overflow. "05" passes as
    // 5, while "0" and "17" fail the range.
    auto channel = [](const std::string& t, int& out) {
      if (t.empty() || t.size() > 2 || t.find_first_not_of("0123456789") != std::string::npos) return false;
      out = std::stoi(t);
      return out >= 1 && out <= 16;
    };
    // The missing colon must be tested first, since npos + 1 would wrap to 0 and read the whole
    // item as TO. A second colon, as in "1:2:3", fails the digit test.
    if (colon == std::string::npos || !channel(item.substr(0, colon), from) || !channel(item.substr(colon + 1), to)) {
      error = "'" + item + "' is not FROM:TO with MIDI channels 1 to 16 (e.g. 16:5 or 16:5,5:16)";
      return false;
    }
    // Only a repeated source is refused here. Two sources with one destination are left to
    // midiToSong, which knows which channels carry events.
    if (map[from - 1] >= 0) {
      error = "channel " + std::to_string(from) + " is moved twice";
      return false;
    }
    map[from - 1] = to - 1;
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return true;
}

// Works in stages: merge the tracks, settle each channel's destination, sort the events into raw
// lanes, reorder the notes, add the drum program and controller repeats, then report and check
// gaps. The song is filled in place, so a false return leaves it partly converted. The patch bank
// is not touched; assignPatchBank builds it from the note and program lanes left here.
bool midiToSong(const MidiFile& midi, const std::string& name, const ConvertOptions& options,
                SongSource& song, std::vector<std::string>& warnings, std::string& error) {
  song.ticksPerQuarter = uint32_t(midi.ticksPerQuarter);
  song.tempoMap.clear();
  for (ChannelSource& c : song.channels) c = ChannelSource{};

  // Tracks merged by tick, stable in file order.
  struct Ref {
    uint32_t tick;
    uint32_t track;
    uint32_t index;
  };
  std::vector<Ref> order;
  // Kept in 64 bits while the maximum is taken over end-of-track ticks and event ticks, so an
  // event behind its track's end still extends the song.
  uint64_t length = 0;
  for (size_t t = 0; t < midi.tracks.size(); ++t) {
    const MidiTrack& tr = midi.tracks[t];
    length = std::max<uint64_t>(length, tr.endTick);
    for (size_t i = 0; i < tr.events.size(); ++i) {
      order.push_back({tr.events[i].tick, uint32_t(t), uint32_t(i)});
      length = std::max<uint64_t>(length, tr.events[i].tick);
    }
  }
  // References were pushed track by track, so a stable sort keeps that order within a tick. An
  // unstable one could swap a program change with its note, or a note-on with its note-off.
  std::stable_sort(order.begin(), order.end(),
                   [](const Ref& a, const Ref& b) { return a.tick < b.tick; });
  song.songLength = uint32_t(length);

  // Where each channel's events go: the given map, then channel 16's part moved when it has
  // no lyric to sing. Two channels that carry events must not land on one.
  int target[16];
  // Without a map entry a channel keeps its own number.
  for (int c = 0; c < 16; ++c) target[c] = options.channelMap[c] >= 0 ? options.channelMap[c] : c;
  // "used" means any channel message, "noted" a note-on with a velocity above 0. The collision
  // check goes by the first, the singing channel's warning by the second.
  bool used[16] = {}, noted[16] = {};
  uint32_t notesOf[16] = {};
  for (const MidiTrack& tr : midi.tracks)
    for (const MidiEvent& e : tr.events) {
      // Lets through channel messages only; system exclusive and meta events have no channel in
      // their low four bits.
      if (e.status < 0x80 || e.status >= 0xF0) continue;
      const int c = e.status & 0x0F;
      used[c] = true;
      if ((e.status >> 4) == 0x9 && e.data2 > 0) {
        noted[c] = true;
        ++notesOf[c];
      }
    }
  // True when the map names the singing channel as source or as destination. The user has then
  // decided about it, and the automatic move below stays off.
  const bool mapTouchesSinging = options.channelMap[kSingingChannel] >= 0 ||
                                 std::count(options.channelMap, options.channelMap + 16, kSingingChannel) > 0;
  int singingSource = -1;  // the MIDI channel whose part plays on channel 16
  // If several noted channels lead here the last one is kept; the collision check below then
  // rejects the map anyway.
  for (int c = 0; c < 16; ++c)
    if (noted[c] && target[c] == kSingingChannel) singingSource = c;
  if (singingSource >= 0 && !options.hasLyrics) {
    const std::string has = "channel 16" +
                            (singingSource != kSingingChannel ? " (channel " + std::to_string(singingSource + 1) +
                                                                    " of the file)"
                                                              : std::string()) +
                            " has " + plural(notesOf[singingSource], "note") + " but no lyric to sing";
    const std::string why = "channel 16 is the singing channel, whose notes sound only through a lyric's voice";
    if (options.moveSinging && !mapTouchesSinging) {
      // Marks destinations rather than source channels, because the map may already have sent
      // other parts elsewhere.
      bool taken[16] = {};
      for (int c = 0; c < 16; ++c)
        if (used[c]) taken[target[c]] = true;
      int free = -1;
      // The bound of 15 leaves out the singing channel itself, and the drum channel is skipped as
      // well. The search stops at the lowest free number.
      for (int c = 0; c < 15 && free < 0; ++c)
        if (c != kDrumChannel && !taken[c]) free = c;
      if (free >= 0) {
        // Changing the target moves the whole part, with its programs and controllers, since every
        // channel event below is looked up through it.
        target[singingSource] = free;
        warnings.push_back(name + ": " + has + ": " + why + ", so its part moved to channel " +
                           std::to_string(free + 1) + ", the first free one (--channel-map 16:N picks another)");
      } else {
        warnings.push_back(name + ": " + has + ": " + why + ", so they are barely heard, and no channel is free "
                           "to take them: swap the part with a less needed one, e.g. --channel-map 16:15,15:16");
      }
    } else {
      warnings.push_back(name + ": " + has + ": " + why + ", so they are barely heard; give --lyrics L.txt, "
                         "or move the part with --channel-map 16:N");
    }
  }
  // Runs after the automatic move, on the final targets. Channels without events may share a
  // destination: 16:5 is fine while channel 5 is silent in every respect, but with events on both,
  // the message proposes 5:16,16:5.
  for (int a = 0; a < 16; ++a)
    for (int b = a + 1; b < 16; ++b)
      if (used[a] && used[b] && target[a] == target[b]) {
        error = name + ": --channel-map puts channels " + std::to_string(a + 1) + " and " + std::to_string(b + 1) +
                " both on channel " + std::to_string(target[a] + 1) + "; move the other one too (e.g. " +
                std::to_string(a + 1) + ":" + std::to_string(b + 1) + "," + std::to_string(b + 1) + ":" +
                std::to_string(a + 1) + " swaps two channels)";
        return false;
      }

  // The key order matters: the summary at the end relies on equal kind and number being
  // neighbours, with the channels ascending inside.
  std::map<std::tuple<int, int, int>, DropCount> dropped;  // (kind, number, channel)
  auto drop = [&](int kind, int number, int channel, uint32_t offset) {
    DropCount& d = dropped[{kind, number, channel}];
    if (d.count++ == 0) d.firstOffset = offset;
  };
  // Notes in merged order, by destination channel; velocity 0 is a release. They are reordered
  // within each tick later.
  std::vector<NoteEntry> rawNotes[16];
  // The MIDI file defaults, 120 quarters per minute in 4/4. These values run along with the loop,
  // because each tempo map entry holds all of them while an event changes only tempo or meter.
  uint32_t tempo = 500000;
  uint8_t num = 4, den = 4, third = 8;
  uint32_t slowTempos = 0;
  // Sustain: note-offs while a channel's pedal is down wait for the pedal to come up (or for
  // the same note to be struck again), as a synthesizer with a pedal would hold them.
  bool pedalDown[16] = {};
  // Counts of waiting note-offs rather than flags, so that a note released twice under the pedal
  // gets two releases.
  uint8_t held[16][128] = {};
  uint32_t pedalEvents[16] = {}, heldNotes[16] = {};
  // Writes the waiting releases at the given tick, for one note or, with a negative "only", for
  // all notes of the channel.
  auto releaseHeld = [&](int ch, uint32_t tick, int only) {
    for (int n = 0; n < 128; ++n) {
      if (only >= 0 && n != only) continue;
      for (; held[ch][n] > 0; --held[ch][n]) rawNotes[ch].push_back({tick, uint8_t(n), 0});
    }
  };
  // Pitch bends away from the centre, which this synthesizer does not play.
  uint32_t bends[16] = {}, firstBend = UINT32_MAX;

  for (const Ref& ref : order) {
    const MidiEvent& e = midi.tracks[ref.track].events[ref.index];
    if (e.status == 0xFF) {
      int type = e.data1;
      const std::vector<uint8_t>& p = e.payload;
      bool tempoEvent = false;
      if (type == 0x51) {
        // Three bytes, highest first: 07 A1 20 gives 500000 microseconds per quarter. A wrong
        // length becomes 0, so that one test catches both it and a written tempo of zero.
        uint32_t t = p.size() == 3 ? uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2] : 0;
        if (t == 0) {
          drop(DropMalformedMeta, type, -1, e.offset);
          continue;
        }
        // A slower tempo is limited rather than dropped, and counted for one warning at the end.
        if (t > kMaxTempo) {
          ++slowTempos;
          t = kMaxTempo;
        }
        tempo = t;
        tempoEvent = true;
      } else if (type == 0x58) {
        // The denominator is a power of two, and 7 is the largest exponent whose result, 128, fits
        // the 8-bit field. For 6/8 the bytes start 06 03, and 1 << 3 gives 8.
        if (p.size() != 4 || p[0] == 0 || p[1] > 7) {
          drop(DropMalformedMeta, type, -1, e.offset);
          continue;
        }
        num = p[0];
        den = uint8_t(1u << p[1]);
        third = p[3];
        tempoEvent = true;
      } else if (type == 0x59) {
        // Dropped either way; the test only decides whether it is reported as dropped or as
        // malformed. Flats are negative, hence the signed reading.
        bool valid = p.size() == 2 && int8_t(p[0]) >= -7 && int8_t(p[0]) <= 7 && p[1] <= 1;
        drop(valid ? DropMeta : DropMalformedMeta, type, -1, e.offset);
        continue;
      } else {
        drop(DropMeta, type, -1, e.offset);
        continue;
      }
      if (tempoEvent) {
        TempoEntry entry{e.tick, tempo, num, den, third};
        // One entry per tick: a tempo and a time signature on the same tick merge into one,
        // because the later entry carries the running values of both.
        if (!song.tempoMap.empty() && song.tempoMap.back().tick == e.tick)
          song.tempoMap.back() = entry;
        else
          song.tempoMap.push_back(entry);
      }
      continue;
    }
    if (e.status == 0xF0 || e.status == 0xF7) {
      drop(DropSysex, 0, -1, e.offset);
      continue;
    }
    // From here on all state is kept by destination channel, pedal and held notes included.
    const int ch = target[e.status & 0x0F];
    // MIDI lets a note-on with velocity 0 stand for a note-off.
    const bool noteOff = (e.status >> 4) == 0x8 || ((e.status >> 4) == 0x9 && e.data2 == 0);
    switch (e.status >> 4) {
      case 0x8:
      case 0x9:
        if (noteOff && pedalDown[ch]) {
          ++held[ch][e.data1];
          ++heldNotes[ch];
        } else {
          // A note struck again while the pedal holds it is released first.
          if (!noteOff) releaseHeld(ch, e.tick, e.data1);
          // For a restruck note the release has just been pushed with this same tick, so it stands
          // ahead of the new note-on.
          rawNotes[ch].push_back({e.tick, e.data1, noteOff ? uint8_t(0) : e.data2});
        }
        break;
      case 0xA: drop(DropPolyPressure, 0, ch, e.offset); break;
      case 0xB: {
        const int number = e.data1;
        // With sustain off, the pedal takes the ordinary path below and is mapped or dropped like
        // any other controller.
        if (number == 64 && options.sustain) {
          ++pedalEvents[ch];
          const bool down = e.data2 >= 64;
          // Only the change from down to up releases notes; a repeated "down", such as 100 after
          // 127, leaves them held.
          if (pedalDown[ch] && !down) releaseHeld(ch, e.tick, -1);
          pedalDown[ch] = down;
          break;
        }
        // Controllers 4 and 5 of channel 16 choose the lyric and shape the singing voice:
        // only the file's own 4 and 5 reach them there, whatever the map says.
        const bool lyricControl = ch == kSingingChannel && (number == 4 || number == 5);
        // Lanes are numbered 1 to 7, and 0 or anything outside means drop. Without a map,
        // controllers 1 to 7 keep their number.
        int to = options.controllersMapped && !lyricControl ? options.controllerMap[number & 0x7F]
                 : (number >= 1 && number <= 7 ? number : 0);
        // A mapped controller aimed at lane 4 or 5 of the singing channel is turned into a drop,
        // so it is reported instead of altering the lyric.
        if (ch == kSingingChannel && (to == 4 || to == 5) && !lyricControl) to = 0;
        // A flipped controller is mirrored about its range: 0 becomes 127 and 100 becomes 27.
        const bool flip = options.controllersMapped && !lyricControl && options.controllerFlip[number & 0x7F];
        if (to >= 1 && to <= 7)
          song.channels[ch].controllers[to - 1].push_back({e.tick, flip ? uint8_t(127 - e.data2) : e.data2});
        else
          drop(DropController, number, ch, e.offset);
        break;
      }
      case 0xC: song.channels[ch].programs.push_back({e.tick, e.data1}); break;
      case 0xD: drop(DropChannelPressure, 0, ch, e.offset); break;
      case 0xE:
        song.channels[ch].pitchBends.push_back({e.tick, e.data1, e.data2});
        // The centre is 8192, sent as low byte 0 and high byte 64. Bends back to the centre are
        // stored too but not counted, as they ask for nothing audible.
        if (e.data1 != 0 || e.data2 != 64) {
          ++bends[ch];
          // A minimum is needed because events arrive in tick order, and a later track can hold an
          // earlier tick.
          firstBend = std::min(firstBend, e.offset);
        }
        break;
      default: break;
    }
  }
  // A pedal still down at the end lets its notes go there.
  for (int ch = 0; ch < 16; ++ch) releaseHeld(ch, song.songLength, -1);
  {
    std::vector<int> channels;
    uint32_t events = 0, notes = 0;
    for (int ch = 0; ch < 16; ++ch)
      if (pedalEvents[ch]) {
        channels.push_back(ch + 1);
        events += pedalEvents[ch];
        notes += heldNotes[ch];
      }
    // Depends on notes held, not on pedal events: a pedal that changed no note length is not
    // mentioned.
    if (notes)
      warnings.push_back(name + ": " + plural(events, "sustain pedal event") + " on " + channelList(channels) +
                         " folded into note lengths: " + plural(notes, "note") +
                         " held longer (--no-sustain keeps the notes as written)");
    channels.clear();
    events = 0;
    for (int ch = 0; ch < 16; ++ch)
      if (bends[ch]) {
        channels.push_back(ch + 1);
        events += bends[ch];
      }
    if (events)
      warnings.push_back(name + ": " + plural(events, "pitch bend") + " on " + channelList(channels) +
                         " (first at byte " + std::to_string(firstBend) +
                         (events == 1 ? ") has" : ") have") +
                         " no effect: this synthesizer has no pitch bend, so bent notes sound as written");
  }

  // Within one tick of a channel, releases of notes that sound from an earlier tick come
  // first, so that a note struck again on the tick it ends sounds; a note that starts and
  // ends on the same tick keeps its order.
  for (int ch = 0; ch < 16; ++ch) {
    // Example: note 60 sounds and tick 480 holds its new note-on followed by the old note-off. The
    // release goes into "first" and the note-on into "rest", so the output is off, on. Had 60 been
    // silent, both would go into "rest" and stay on, off.
    std::vector<NoteEntry>& raw = rawNotes[ch];
    std::vector<NoteEntry>& out = song.channels[ch].notes;
    out.reserve(raw.size());
    // Notes sounding, by number, carried from one tick group to the next.
    int active[128] = {0};
    std::vector<NoteEntry> first, rest;
    for (size_t i = 0; i < raw.size();) {
      size_t j = i;
      while (j < raw.size() && raw[j].tick == raw[i].tick) ++j;
      int before[128];
      // A snapshot taken before the tick, used up as releases are matched. With one note sounding
      // and two releases on the tick, only the first moves forward; the second belongs to a note
      // started on this tick, or to none.
      std::copy(active, active + 128, before);
      first.clear();
      rest.clear();
      for (size_t k = i; k < j; ++k) {
        const NoteEntry& n = raw[k];
        if (n.velocity == 0 && before[n.note] > 0) {
          first.push_back(n);
          --before[n.note];
        } else {
          rest.push_back(n);
        }
      }
      for (const std::vector<NoteEntry>* part : {&first, &rest})
        for (const NoteEntry& n : *part) {
          // Counts follow the output order and stop at 0, so a stray release cannot make a later
          // note look silent.
          if (n.velocity > 0)
            ++active[n.note];
          else if (active[n.note] > 0)
            --active[n.note];
          out.push_back(n);
        }
      i = j;
    }
  }

  // Every program change on the drum channel is overwritten rather than removed, so its ticks
  // stay.
  if (options.drumsProgram >= 0 && !song.channels[kDrumChannel].notes.empty()) {
    ChannelSource& d = song.channels[kDrumChannel];
    for (ValueEntry& p : d.programs) p.value = uint8_t(options.drumsProgram);
    // If the first change comes after the first note, say at tick 480 with a note at 0, the
    // opening notes would otherwise play program 0, as assignPatchBank assumes.
    if (d.programs.empty() || d.programs[0].tick > d.notes[0].tick)
      d.programs.insert(d.programs.begin(), ValueEntry{0, uint8_t(options.drumsProgram)});
  }

  if (options.controllersMapped) {
    // Writes start values at tick 0 and, for controllers 1 to 6, repeats the current value at each
    // program change; controller 7 gets its start value only.
    for (ChannelSource& c : song.channels) {
      if (c.notes.empty()) continue;
      for (int k = 1; k <= 7; ++k) {
        if (&c == &song.channels[kSingingChannel] && (k == 4 || k == 5)) continue;  // the lyric's own
        std::vector<ValueEntry>& lane = c.controllers[k - 1];
        // A negative start means no start value is given.
        const int start = options.controllerStart[k];
        std::vector<ValueEntry> repeats;
        if (start >= 0) repeats.push_back({0, uint8_t(start)});
        if (k <= 6)
          for (const ValueEntry& p : c.programs) {
            // The value in force is that of the last entry before the program's tick, else the
            // start. With start 64, an entry 80 at tick 100 and programs at 0 and 200, the repeats
            // are 64 at 0 twice and 80 at 200. A negative result means nothing was set yet, so
            // nothing is repeated.
            int value = start;
            for (const ValueEntry& e : lane)
              if (e.tick < p.tick) value = e.value;
            if (value >= 0) repeats.push_back({p.tick, uint8_t(value)});
          }
        if (repeats.empty()) continue;
        // The repeats go before the file's own entries of the same tick, which then win.
        std::vector<ValueEntry> merged;
        // Merges two lists that are both in tick order. The strict comparison is what puts a
        // repeat ahead of a file entry on the same tick.
        size_t i = 0;
        for (const ValueEntry& r : repeats) {
          while (i < lane.size() && lane[i].tick < r.tick) merged.push_back(lane[i++]);
          merged.push_back(r);
        }
        while (i < lane.size()) merged.push_back(lane[i++]);
        lane = std::move(merged);
      }
    }
  }

  // One warning per kind: the channels of one kind are adjacent keys of the map.
  for (auto it = dropped.begin(); it != dropped.end();) {
    // Copied from the first key of the group before the inner loop moves the iterator on, which is
    // also why the outer loop has no step of its own. A channel of -1 marks kinds that belong to
    // no channel.
    auto [kind, number, ch] = it->first;
    uint32_t count = 0, firstOffset = UINT32_MAX;
    std::vector<int> channels;
    for (; it != dropped.end() && std::get<0>(it->first) == kind && std::get<1>(it->first) == number; ++it) {
      count += it->second.count;
      firstOffset = std::min(firstOffset, it->second.firstOffset);
      if (std::get<2>(it->first) >= 0) channels.push_back(std::get<2>(it->first) + 1);
    }
    std::string what;
    const char* events = count == 1 ? " event" : " events";
    switch (kind) {
      case DropController: {
        const char* n = controllerName(number);
        what = "controller " + std::to_string(number) + (n ? std::string(" (") + n + ")" : std::string()) + events;
        break;
      }
      case DropPolyPressure: what = std::string("key pressure") + events; break;
      case DropChannelPressure: what = std::string("channel pressure") + events; break;
      case DropSysex: what = std::string("system exclusive") + events; break;
      case DropMeta: what = metaLabel(number) + " meta" + events; break;
      default: what = "malformed " + metaLabel(number) + " meta" + events; break;
    }
    std::string msg = name + ": " + (kind == DropMalformedMeta ? "skipped " : "dropped ") +
                      std::to_string(count) + " " + what;
    if (ch >= 0) msg += " on " + channelList(channels);
    msg += " (first at byte " + std::to_string(firstOffset) + ")";
    warnings.push_back(msg);
  }
  if (slowTempos)
    warnings.push_back(name + ": " + plural(slowTempos, "tempo") + " slower than " +
                       std::to_string(kMaxTempo) + " microseconds per quarter limited to it");

  // Every lane stores 24-bit tick deltas.
  auto checkGaps = [&](const char* lane, int ch, auto const& entries) {
    // Starts at 0, so the distance from the song's start to the first entry counts as a gap too.
    // The subtraction is unsigned and needs the entries in ascending tick order.
    uint32_t prev = 0;
    for (const auto& e : entries) {
      if (e.tick - prev > kMaxTickDelta) {
        error = name + ": " + (ch >= 0 ? "channel " + std::to_string(ch + 1) + " " : std::string()) +
                lane + ": " + std::to_string(e.tick - prev) + " ticks from tick " +
                std::to_string(prev) + " to tick " + std::to_string(e.tick) +
                " exceed the largest gap a song image can hold (16777215 ticks)";
        return false;
      }
      prev = e.tick;
    }
    return true;
  };
  if (!checkGaps("tempo map", -1, song.tempoMap)) return false;
  for (int ch = 0; ch < 16; ++ch) {
    const ChannelSource& c = song.channels[ch];
    // Lanes of a channel without notes are not checked, so a long gap there does not fail the
    // conversion.
    if (c.notes.empty()) continue;
    if (!checkGaps("notes", ch, c.notes) || !checkGaps("programs", ch, c.programs) ||
        !checkGaps("pitch bend", ch, c.pitchBends))
      return false;
    for (int k = 0; k < 7; ++k) {
      std::string lane = "controller " + std::to_string(k + 1);
      if (!checkGaps(lane.c_str(), ch, c.controllers[k])) return false;
    }
  }
  return true;
}

// Reads the note and program lanes, so it belongs after midiToSong. It gathers the programs that
// sounding channels select, finds the patch for each, keeps only the patches needed, and builds a
// table from program to kept record.
bool assignPatchBank(SongSource& song, const SongText& patches, const std::string& defaultPatch,
                     std::vector<std::string>& warnings, std::string& error) {
  const std::string& file = patches.file;
  if (patches.patches.empty()) {
    error = file + ": defines no patches";
    return false;
  }
  struct Use {
    int channel;
    uint32_t tick;
  };
  std::map<int, Use> used;  // program -> first selection
  // Keeps the earliest selection for the error text; on equal ticks the lower channel stays, as
  // channels are visited in order.
  auto use = [&](int program, int ch, uint32_t tick) {
    auto it = used.find(program);
    if (it == used.end() || tick < it->second.tick) used[program] = {ch, tick};
  };
  for (int ch = 0; ch < 16; ++ch) {
    const ChannelSource& c = song.channels[ch];
    if (c.notes.empty()) continue;
    // Notes ahead of any program change play program 0, so it counts as selected. A change on the
    // very tick of the first note is in time.
    if (c.programs.empty() || c.programs[0].tick > c.notes[0].tick) use(0, ch, c.notes[0].tick);
    for (const ValueEntry& p : c.programs) use(p.value, ch, p.tick);
  }
  // Index of the patch that serves each program, -1 for none. When two patches claim a program,
  // the later one in the text wins.
  int owner[128];
  std::fill(owner, owner + 128, -1);
  for (size_t i = 0; i < patches.patches.size(); ++i)
    for (int p : patches.patches[i].programs) owner[p] = int(i);
  // A program selected only on channels without notes keeps its patch as a spare in the
  // bank when the text has one; it is never an error and never takes the stand-in.
  std::set<int> spares;
  for (int ch = 0; ch < 16; ++ch) {
    const ChannelSource& c = song.channels[ch];
    if (!c.notes.empty()) continue;
    for (const ValueEntry& p : c.programs)
      if (owner[p.value] >= 0 && !used.count(p.value)) spares.insert(p.value);
  }
  int defaultIdx = -1;
  // Looked up even when no program turns out to be missing, so a mistyped name is reported in any
  // case.
  if (!defaultPatch.empty()) {
    for (size_t i = 0; i < patches.patches.size(); ++i)
      if (patches.patches[i].name == defaultPatch) defaultIdx = int(i);
    if (defaultIdx < 0) {
      error = file + ": no patch named '" + defaultPatch + "' (given by --default-patch)";
      return false;
    }
  }
  std::string missing;
  int missingCount = 0;
  // The map is ordered, so the programs are listed ascending, each as "5 (channel 3, tick 960)".
  for (const auto& [program, u] : used)
    if (owner[program] < 0) {
      missing += std::string(missing.empty() ? "" : ", ") + std::to_string(program) +
                 " (channel " + std::to_string(u.channel + 1) + ", tick " + std::to_string(u.tick) + ")";
      ++missingCount;
    }
  if (missingCount && defaultIdx < 0) {
    error = file + ": the song selects " + (missingCount == 1 ? "program " : "programs ") + missing +
            (missingCount == 1 ? ", which is" : ", which are") +
            " not in the patch text; add patches or pass --default-patch NAME";
    return false;
  }
  if (missingCount)
    warnings.push_back(file + ": patch '" + defaultPatch + "' stands in for " +
                       (missingCount == 1 ? "program " : "programs ") + missing);

  // Records kept: every patch that serves a used program, and the stand-in if needed.
  std::vector<bool> kept(patches.patches.size(), false);
  for (const auto& [program, u] : used)
    if (owner[program] >= 0) kept[size_t(owner[program])] = true;
  if (missingCount) kept[size_t(defaultIdx)] = true;
  for (int program : spares) kept[size_t(owner[program])] = true;
  // Reached when no program is used and no spare exists, as in a song without notes. The bank
  // still gets one record: the patch of program 0, else the default, else the first, which exists
  // because an empty text was refused above.
  if (std::find(kept.begin(), kept.end(), true) == kept.end())
    kept[size_t(owner[0] >= 0 ? owner[0] : defaultIdx >= 0 ? defaultIdx : 0)] = true;
  std::vector<const PatchDef*> records;
  // Renumbers the kept patches without holes: with patches 0 and 2 of three kept, it holds 0, -1,
  // 1.
  std::vector<int> recordOf(patches.patches.size(), -1);
  for (size_t i = 0; i < patches.patches.size(); ++i)
    if (kept[i]) {
      recordOf[i] = int(records.size());
      records.push_back(&patches.patches[i]);
    }
  // Record for table entries without a kept patch of their own: the default's record if kept,
  // otherwise the first.
  int filler = defaultIdx >= 0 && kept[size_t(defaultIdx)] ? recordOf[size_t(defaultIdx)] : 0;
  // The table reaches to the highest program selected: programs 0 and 5 need six entries, and 1 to
  // 4 in between still have to point at a valid record.
  int count = used.empty() ? 1 : used.rbegin()->first + 1;
  if (!spares.empty()) count = std::max(count, *spares.rbegin() + 1);
  std::vector<int> table(size_t(count), filler);
  // Also covers programs the song does not select, if their patch is in the bank for another one.
  for (int p = 0; p < count; ++p)
    if (owner[p] >= 0 && kept[size_t(owner[p])]) table[size_t(p)] = recordOf[size_t(owner[p])];
  song.patchBank = buildPatchBank(records, table);
  // The bank is already stored in the song when the size is refused, so a caller must go by the
  // return value.
  if (song.patchBank.size() > kMaxPatchBankBlock) {
    error = file + ": the patch bank of " + std::to_string(song.patchBank.size()) +
            " bytes exceeds 1048576 bytes";
    return false;
  }
  return true;
}

// One lyric per line, in file order. Skipped lines take no slot but still count for the line
// numbers in messages. A later failure leaves the lyrics read so far in the list, and a file
// without lyrics succeeds with an empty one.
bool readLyricsFile(const std::string& path, std::vector<std::string>& lyrics, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!readWholeFile(path, bytes, error)) return false;
  std::istringstream f(std::string(bytes.begin(), bytes.end()));
  lyrics.clear();
  std::string line;
  int lineNo = 0;
  uint64_t blockSize = 4;  // the count, then an offset and a zero-terminated string per lyric
  while (std::getline(f, line)) {
    ++lineNo;
    // getline strips only the newline, so the carriage return of a CRLF file would otherwise reach
    // checkLyric as part of the text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The blank test comes first, so line[0] is not read from an empty line. A "#" opens a comment
    // only in the first column.
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
    int column = 0;
    std::string why;
    if (!checkLyric(line, column, why)) {
      error = path + ":" + std::to_string(lineNo) + ":" + std::to_string(column) + ": " + why;
      return false;
    }
    // Tested before the line is added, so a full list is accepted and the error falls on the first
    // line beyond it.
    if (lyrics.size() >= kLyricSlots) {
      error = path + ":" + std::to_string(lineNo) + ": more than 256 lyric strings";
      return false;
    }
    // A five-letter line adds 4 + 5 + 1 = 10 bytes, bringing a block with one such lyric to 14.
    blockSize += 4 + line.size() + 1;
    // The limit itself is already too large, which is why the message names one byte less.
    if (blockSize >= kLyricBlockLimit) {
      error = path + ":" + std::to_string(lineNo) + ": the lyrics pass the lyric block's limit of " +
              std::to_string(kLyricBlockLimit - 1) + " bytes";
      return false;
    }
    lyrics.push_back(line);
  }
  return true;
}
