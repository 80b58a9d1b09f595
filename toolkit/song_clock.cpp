// Bars and beats from the timing table, placed on the playback clock, and position parsing.
#include "toolkit/song_clock.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// Turns the tick-based song into beats on a millisecond clock and reads the positions users type.
// songBeats walks the timing table, which has eight entries per quarter note, and shifts its times
// so that the tick found by songFirstTick becomes 0 ms. beatAt, barBeatPosition and
// parseSongPosition then work on that list and rely on its being in time order. Failures to parse
// come back as false with a message in error, and ms is set on success alone.
uint32_t songFirstTick(const SongView& view) {
  uint32_t first = UINT32_MAX;
  if (view.tempoCount) first = laneDelta(view.tempoMap, view.tempoCount, 0);
  for (int c = 0; c < 16; ++c) {
    // The writer stores a channel without notes as a bare count of 0, so its other lanes do not
    // exist and must not be looked at.
    if (view.lanes[c][LaneNotes].count == 0) continue;
    for (int l = 0; l < kLanesPerChannel; ++l) {
      const LaneView& lane = view.lanes[c][l];
      if (lane.count != 0 && laneDelta(lane.start, lane.count, 0) < first)
        first = laneDelta(lane.start, lane.count, 0);
    }
  }
  // UINT32_MAX marks that neither a tempo entry nor a lane entry was found; such a song starts at
  // tick 0.
  return first == UINT32_MAX ? 0 : first;
}

std::vector<BeatPoint> songBeats(const SongView& view, const TimingEntry* table, uint32_t count) {
  std::vector<BeatPoint> beats;
  const uint32_t p = view.ticksPerQuarter;
  if (count == 0 || !table || p == 0) return beats;
  // The time of the first event, between the two 32nd notes around it.
  const double at = double(songFirstTick(view)) * 8.0 / p;
  // With 128 ticks per quarter and a first event at tick 200, at is 12.5, so the start lies
  // halfway between entries 12 and 13.
  const uint32_t j0 = uint32_t(at);
  // Holds when the first event lies past the end of the table. The next two lines need entry j0,
  // and the interpolation also needs the one after it.
  double startMs = table[count - 1].time;
  if (j0 + 1 < count) startMs = table[j0].time + (table[j0 + 1].time - table[j0].time) * (at - j0);
  else if (j0 < count) startMs = table[j0].time;
  uint32_t tempoIndex = 0;
  uint32_t entryTick = view.tempoCount ? laneDelta(view.tempoMap, view.tempoCount, 0) : 0;
  uint32_t stepsPerBeat = 8;
  for (uint32_t j = 0; j < count; ++j) {
    // p * j / 8 is the tick of entry j: at 128 ticks per quarter, entry 24 stands at tick 384.
    // entryTick is a running sum, since the tempo map stores deltas.
    if (tempoIndex < view.tempoCount && p * j / 8u >= entryTick) {
      // Eight bytes per entry come before the denominators: three delta columns, the four-byte
      // tempo and the numerator. With 3 entries, the second denominator is at 24 + 1 = 25.
      const uint32_t denominator = view.tempoMap[size_t(8) * view.tempoCount + tempoIndex];
      // A denominator of 8 gives 4 steps to a beat. The range test also keeps 0 away from the
      // modulo, and a value that does not divide 32 falls back to quarters.
      stepsPerBeat = denominator >= 1 && denominator <= 32 && 32 % denominator == 0 ? 32 / denominator : 8;
      ++tempoIndex;
      if (tempoIndex < view.tempoCount) entryTick += laneDelta(view.tempoMap, view.tempoCount, tempoIndex);
    }
    // The position word holds the 32nd within the bar in bits 8 to 15 and the bar, counted from 0,
    // above them. In 6/8, step 20 is beat 20 / 4 + 1 = 6.
    const uint32_t step = (table[j].positionWord >> 8) & 0xFF;
    if (step % stepsPerBeat != 0) continue;
    beats.push_back(BeatPoint{table[j].time - startMs, int(table[j].positionWord >> 16) + 1,
                              int(step / stepsPerBeat) + 1, step == 0});
  }
  return beats;
}

BeatPoint beatAt(const std::vector<BeatPoint>& beats, double ms) {
  if (beats.empty()) return BeatPoint{0.0, 1, 1, true};
  size_t lo = 0, hi = beats.size();  // the last beat at or before ms
  // beats[hi] is later than ms or past the end, and beats[lo] is at or before ms unless lo is
  // still 0, so a time before the first beat gives the first beat.
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    (beats[mid].ms <= ms ? lo : hi) = mid;
  }
  return beats[lo];
}

std::string barBeatText(const BeatPoint& beat) {
  // A beat past 9 after a colon would read back as minutes and seconds.
  return std::to_string(beat.bar) + (beat.beat < 10 ? ":" : ".") + std::to_string(beat.beat);
}

namespace {

// Digits only, at most 9 of them.
bool digits(const std::string& s, long long& value) {
  // Nine digits stay below the int32_t limit, so the sum cannot overflow. An empty string fails,
  // which rejects inputs such as "34." and ":2".
  if (s.empty() || s.size() > 9) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Bar a, beat b (both from 1) of the song's beats, or an error naming what the song has.
bool barBeatPosition(long long a, long long b, const std::vector<BeatPoint>& beats, int32_t& ms, std::string& error) {
  for (const BeatPoint& p : beats)
    if (p.bar == a && p.beat == b) {
      // Beats before the first event have negative times; playback cannot start there, so they
      // become 0.
      ms = int32_t(p.ms > 0.0 ? std::llround(p.ms) : 0);
      return true;
    }
  int lastBar = beats.empty() ? 0 : beats.back().bar;
  bool barFound = false;
  int beatsInBar = 0;
  // Beats are in order, so the last match leaves the bar's highest beat number for the message.
  for (const BeatPoint& p : beats)
    if (p.bar == a) {
      barFound = true;
      beatsInBar = p.beat;
    }
  error = barFound ? "bar " + std::to_string(a) + " has " + std::to_string(beatsInBar) + " beats, not " + std::to_string(b)
                   : "the song has " + std::to_string(lastBar) + " bars, not " + std::to_string(a);
  return false;
}

}  // namespace

bool parseSongPosition(const std::string& text, const std::vector<BeatPoint>& beats, int32_t& ms,
                       std::string& error) {
  const std::string forms =
      "milliseconds (83500), minutes and seconds (1:23 or 1:23.5) or bar and beat (34:2, or 34.10 for any beat)";
  long long a = 0, b = 0;
  const size_t colon = text.find(':'), point = text.find('.');
  if (colon == std::string::npos && point != std::string::npos) {
    // BAR.BEAT, the beat of any number of digits.
    if (!digits(text.substr(0, point), a) || !digits(text.substr(point + 1), b) || a < 1 || b < 1) {
      error = "takes " + forms + ", not '" + text + "'";
      return false;
    }
    return barBeatPosition(a, b, beats, ms, error);
  }
  if (colon == std::string::npos) {
    if (!digits(text, a) || a > 2147483647) {
      error = "takes " + forms + ", not '" + text + "'";
      return false;
    }
    ms = int32_t(a);
    return true;
  }
  const std::string left = text.substr(0, colon), right = text.substr(colon + 1);
  if (!digits(left, a)) {
    error = "takes " + forms + ", not '" + text + "'";
    return false;
  }
  // Two digits of seconds, perhaps with a fraction: minutes and seconds.
  const size_t dot = right.find('.');
  const std::string whole = right.substr(0, dot);
  if (whole.size() == 2) {
    long long fraction = 0;
    // The fraction's value is not used; the check makes sure that strtod below sees plain digits
    // and a point, with no sign or exponent.
    const bool fractionOk = dot == std::string::npos || digits(right.substr(dot + 1), fraction);
    if (!digits(whole, b) || b > 59 || !fractionOk) {
      error = "takes " + forms + ", not '" + text + "'";
      return false;
    }
    const double seconds = std::strtod(right.c_str(), nullptr);
    // "1:23.5" gives 60000 + 23500 = 83500 ms. Nine digits of minutes can exceed int32_t, so the
    // limit is tested before the cast.
    const double total = double(a) * 60000.0 + seconds * 1000.0;
    if (total > 2147483647.0) {
      error = "'" + text + "' lies beyond any song";
      return false;
    }
    // A time past every beat that names a beat the song has was meant as that beat.
    int32_t beatMs = 0;
    std::string unused;
    // In a three-minute song whose bar 34 has a beat 10, "34:10" would mean 2050000 ms, so the
    // user is pointed to "34.10". The lookup writes to throwaway variables, leaving ms and error
    // alone.
    if (!beats.empty() && total > beats.back().ms && barBeatPosition(a, b, beats, beatMs, unused)) {
      error = "'" + text + "' is minutes and seconds, past the song's end; bar " + std::to_string(a) + ", beat " +
              std::to_string(b) + " is written " + std::to_string(a) + "." + std::to_string(b);
      return false;
    }
    ms = int32_t(std::llround(total));
    return true;
  }
  // One digit after the colon is a beat, as in "34:2". Three digits, a fraction, or a bar or beat
  // of 0 fit no form.
  if (whole.size() != 1 || dot != std::string::npos || !digits(whole, b) || a < 1 || b < 1) {
    error = "takes " + forms + ", not '" + text + "'";
    return false;
  }
  return barBeatPosition(a, b, beats, ms, error);
}
