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

namespace {

// Kinds of dropped events, for the one-line-per-kind summary.
enum DropKind { DropController, DropPolyPressure, DropChannelPressure, DropSysex, DropMeta, DropMalformedMeta };

struct DropCount {
  uint32_t count = 0;
  uint32_t firstOffset = 0;
};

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

std::string metaLabel(int type) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%02X", type);
  const char* n = metaName(type);
  return n ? std::string(n) + " (" + b + ")" : std::string("unknown type ") + b;
}

std::string plural(uint32_t n, const char* one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

// Largest tempo the player's tick rate can hold at 48000 Hz: floor(48000/100) x tempo < 2^32.
constexpr uint32_t kMaxTempo = 8947848;

}  // namespace

bool midiToSong(const MidiFile& midi, const std::string& name, int drumsProgram,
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
  uint64_t length = 0;
  for (size_t t = 0; t < midi.tracks.size(); ++t) {
    const MidiTrack& tr = midi.tracks[t];
    length = std::max<uint64_t>(length, tr.endTick);
    for (size_t i = 0; i < tr.events.size(); ++i) {
      order.push_back({tr.events[i].tick, uint32_t(t), uint32_t(i)});
      length = std::max<uint64_t>(length, tr.events[i].tick);
    }
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const Ref& a, const Ref& b) { return a.tick < b.tick; });
  song.songLength = uint32_t(length);

  std::map<std::tuple<int, int, int>, DropCount> dropped;  // (kind, number, channel)
  auto drop = [&](int kind, int number, int channel, uint32_t offset) {
    DropCount& d = dropped[{kind, number, channel}];
    if (d.count++ == 0) d.firstOffset = offset;
  };
  std::vector<NoteEntry> rawNotes[16];
  uint32_t tempo = 500000;
  uint8_t num = 4, den = 4, third = 8;
  uint32_t slowTempos = 0;

  for (const Ref& ref : order) {
    const MidiEvent& e = midi.tracks[ref.track].events[ref.index];
    if (e.status == 0xFF) {
      int type = e.data1;
      const std::vector<uint8_t>& p = e.payload;
      bool tempoEvent = false;
      if (type == 0x51) {
        uint32_t t = p.size() == 3 ? uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2] : 0;
        if (t == 0) {
          drop(DropMalformedMeta, type, -1, e.offset);
          continue;
        }
        if (t > kMaxTempo) {
          ++slowTempos;
          t = kMaxTempo;
        }
        tempo = t;
        tempoEvent = true;
      } else if (type == 0x58) {
        if (p.size() != 4 || p[0] == 0 || p[1] > 7) {
          drop(DropMalformedMeta, type, -1, e.offset);
          continue;
        }
        num = p[0];
        den = uint8_t(1u << p[1]);
        third = p[3];
        tempoEvent = true;
      } else if (type == 0x59) {
        bool valid = p.size() == 2 && int8_t(p[0]) >= -7 && int8_t(p[0]) <= 7 && p[1] <= 1;
        drop(valid ? DropMeta : DropMalformedMeta, type, -1, e.offset);
        continue;
      } else {
        drop(DropMeta, type, -1, e.offset);
        continue;
      }
      if (tempoEvent) {
        TempoEntry entry{e.tick, tempo, num, den, third};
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
    int ch = e.status & 0x0F;
    switch (e.status >> 4) {
      case 0x8: rawNotes[ch].push_back({e.tick, e.data1, 0}); break;
      case 0x9: rawNotes[ch].push_back({e.tick, e.data1, e.data2}); break;
      case 0xA: drop(DropPolyPressure, 0, ch, e.offset); break;
      case 0xB:
        if (e.data1 >= 1 && e.data1 <= 7)
          song.channels[ch].controllers[e.data1 - 1].push_back({e.tick, e.data2});
        else
          drop(DropController, e.data1, ch, e.offset);
        break;
      case 0xC: song.channels[ch].programs.push_back({e.tick, e.data1}); break;
      case 0xD: drop(DropChannelPressure, 0, ch, e.offset); break;
      case 0xE: song.channels[ch].pitchBends.push_back({e.tick, e.data1, e.data2}); break;
      default: break;
    }
  }

  // Within one tick of a channel, releases of notes that sound from an earlier tick come
  // first, so that a note struck again on the tick it ends sounds; a note that starts and
  // ends on the same tick keeps its order.
  for (int ch = 0; ch < 16; ++ch) {
    std::vector<NoteEntry>& raw = rawNotes[ch];
    std::vector<NoteEntry>& out = song.channels[ch].notes;
    out.reserve(raw.size());
    int active[128] = {0};
    std::vector<NoteEntry> first, rest;
    for (size_t i = 0; i < raw.size();) {
      size_t j = i;
      while (j < raw.size() && raw[j].tick == raw[i].tick) ++j;
      int before[128];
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
          if (n.velocity > 0)
            ++active[n.note];
          else if (active[n.note] > 0)
            --active[n.note];
          out.push_back(n);
        }
      i = j;
    }
  }

  if (drumsProgram >= 0 && !song.channels[kDrumChannel].notes.empty()) {
    ChannelSource& d = song.channels[kDrumChannel];
    for (ValueEntry& p : d.programs) p.value = uint8_t(drumsProgram);
    if (d.programs.empty() || d.programs[0].tick > d.notes[0].tick)
      d.programs.insert(d.programs.begin(), ValueEntry{0, uint8_t(drumsProgram)});
  }

  // One warning per kind: the channels of one kind are adjacent keys of the map.
  for (auto it = dropped.begin(); it != dropped.end();) {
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
      case DropController: what = "controller " + std::to_string(number) + events; break;
      case DropPolyPressure: what = std::string("key pressure") + events; break;
      case DropChannelPressure: what = std::string("channel pressure") + events; break;
      case DropSysex: what = std::string("system exclusive") + events; break;
      case DropMeta: what = metaLabel(number) + " meta" + events; break;
      default: what = "malformed " + metaLabel(number) + " meta" + events; break;
    }
    std::string msg = name + ": " + (kind == DropMalformedMeta ? "skipped " : "dropped ") +
                      std::to_string(count) + " " + what;
    if (ch >= 0) {
      msg += channels.size() == 1 ? " on channel " : " on channels ";
      for (size_t i = 0; i < channels.size();) {  // runs of channels as ranges: 1-9, 11
        size_t j = i;
        while (j + 1 < channels.size() && channels[j + 1] == channels[j] + 1) ++j;
        if (i > 0) msg += ", ";
        msg += std::to_string(channels[i]);
        if (j > i) msg.append("-").append(std::to_string(channels[j]));
        i = j + 1;
      }
    }
    msg += " (first at byte " + std::to_string(firstOffset) + ")";
    warnings.push_back(msg);
  }
  if (slowTempos)
    warnings.push_back(name + ": " + plural(slowTempos, "tempo") + " slower than " +
                       std::to_string(kMaxTempo) + " microseconds per quarter limited to it");

  // Every lane stores 24-bit tick deltas.
  auto checkGaps = [&](const char* lane, int ch, auto const& entries) {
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
  auto use = [&](int program, int ch, uint32_t tick) {
    auto it = used.find(program);
    if (it == used.end() || tick < it->second.tick) used[program] = {ch, tick};
  };
  for (int ch = 0; ch < 16; ++ch) {
    const ChannelSource& c = song.channels[ch];
    if (c.notes.empty()) continue;
    if (c.programs.empty() || c.programs[0].tick > c.notes[0].tick) use(0, ch, c.notes[0].tick);
    for (const ValueEntry& p : c.programs) use(p.value, ch, p.tick);
  }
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
  if (std::find(kept.begin(), kept.end(), true) == kept.end())
    kept[size_t(owner[0] >= 0 ? owner[0] : defaultIdx >= 0 ? defaultIdx : 0)] = true;
  std::vector<const PatchDef*> records;
  std::vector<int> recordOf(patches.patches.size(), -1);
  for (size_t i = 0; i < patches.patches.size(); ++i)
    if (kept[i]) {
      recordOf[i] = int(records.size());
      records.push_back(&patches.patches[i]);
    }
  int filler = defaultIdx >= 0 && kept[size_t(defaultIdx)] ? recordOf[size_t(defaultIdx)] : 0;
  int count = used.empty() ? 1 : used.rbegin()->first + 1;
  if (!spares.empty()) count = std::max(count, *spares.rbegin() + 1);
  std::vector<int> table(size_t(count), filler);
  for (int p = 0; p < count; ++p)
    if (owner[p] >= 0 && kept[size_t(owner[p])]) table[size_t(p)] = recordOf[size_t(owner[p])];
  song.patchBank = buildPatchBank(records, table);
  if (song.patchBank.size() > kMaxPatchBankBlock) {
    error = file + ": the patch bank of " + std::to_string(song.patchBank.size()) +
            " bytes exceeds 1048576 bytes";
    return false;
  }
  return true;
}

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
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
    if (line.find('\0') != std::string::npos) {
      error = path + ":" + std::to_string(lineNo) + ": a lyric must not hold a zero byte";
      return false;
    }
    if (lyrics.size() >= kLyricSlots) {
      error = path + ":" + std::to_string(lineNo) + ": more than 256 lyric strings";
      return false;
    }
    blockSize += 4 + line.size() + 1;
    if (blockSize >= kLyricBlockLimit) {
      error = path + ":" + std::to_string(lineNo) + ": the lyrics pass the lyric block's limit of " +
              std::to_string(kLyricBlockLimit - 1) + " bytes";
      return false;
    }
    lyrics.push_back(line);
  }
  return true;
}
