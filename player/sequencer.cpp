// Sequencer: jumps from event tick to event tick, writing each tick's messages with running status.
#include "player/sequencer.h"

#include <cstddef>

namespace {

// The three bytes of a delta lie count bytes apart, low byte first, with c.data on the current
// entry's low byte: for a count of 10 they are d[0], d[10] and d[20].
inline uint32_t cursorDelta(const LaneCursor& c, uint32_t count) {
  const uint8_t* d = c.data;
  return uint32_t(d[0]) | uint32_t(d[count]) << 8 | uint32_t(d[2 * size_t(count)]) << 16;
}

struct StreamWriter {
  uint8_t* buffer;
  uint32_t position;
  uint32_t status;  // running status; 0 = none yet in this stream
  bool full;
};

// Room for a message of the given status and data bytes, keeping one byte for the terminator.
// Once a message is refused, nothing more goes into this stream, so the order of messages holds.
inline bool reserve(StreamWriter& w, uint32_t status, uint32_t dataBytes) {
  if (w.full) return false;
  uint32_t need = (status != w.status ? 1 : 0) + dataBytes;
  // The status byte is counted together with its data, so a refusal leaves neither half a message
  // nor a changed running status behind.
  if (w.position + need + 1 > uint32_t(kStreamCapacity)) {
    w.full = true;
    return false;
  }
  if (status != w.status) {
    w.buffer[w.position++] = uint8_t(status);
    w.status = status;
  }
  return true;
}

// tick must be the tick the consumed entry was due on, as the next delta counts from it. After the
// last entry nextTick keeps its old value, so callers test index first.
inline void advance(LaneCursor& c, uint32_t count, uint32_t tick) {
  ++c.index;
  ++c.data;
  if (c.index < count) c.nextTick = tick + cursorDelta(c, count);
}

// One entry of a program, controller or pitch-bend lane, if due on this tick.
inline void stepValueLane(LaneCursor& c, const LaneView& lane, uint32_t tick, StreamWriter& w,
                          uint32_t status, int controller, int values, uint32_t& nextEvent) {
  uint32_t n = lane.count;
  // A lane gives at most one entry per step; a second one with delta 0 stays due and brings the
  // next step back to this same tick.
  if (c.index < n && c.nextTick == tick && reserve(w, status, uint32_t(values + (controller ? 1 : 0)))) {
    if (controller) w.buffer[w.position++] = uint8_t(controller);
    for (int j = 0; j < values; ++j) {
      // Values are stored as differences modulo 256: 100 followed by a stored 246 gives 90. Adding
      // only after reserve succeeds keeps a refused entry from being added twice.
      c.value[j] = uint8_t(c.value[j] + c.data[size_t(3 + j) * n]);
      w.buffer[w.position++] = c.value[j];
    }
    advance(c, n, tick);
  }
  if (c.index < n && c.nextTick < nextEvent) nextEvent = c.nextTick;
}

}  // namespace

void sequencerRewind(Sequencer& s, const SongView& song) {
  s.nextEventTick = kNoTick;
  s.currentTick = 0;
  s.tempoIndex = 0;
  s.tempoMap = song.tempoMap;
  s.deferred = false;
  if (song.tempoCount != 0) {
    s.nextTempoTick = laneDelta(song.tempoMap, song.tempoCount, 0);
    s.nextEventTick = s.nextTempoTick;
  }
  for (int ch = 0; ch < 16; ++ch) {
    // Cursors of a channel without notes are left as they were; sequencerBuildStep skips the same
    // channels, so the two tests must agree.
    if (song.lanes[ch][LaneNotes].count == 0) continue;
    for (int k = 0; k < kLanesPerChannel; ++k) {
      const LaneView& lane = song.lanes[ch][k];
      LaneCursor& c = s.cursors[ch][k];
      c.data = lane.start;
      c.index = 0;
      c.value[0] = c.value[1] = 0;
      c.nextTick = kNoTick;
      if (lane.count != 0) {
        c.nextTick = cursorDelta(c, lane.count);
        if (c.nextTick < s.nextEventTick) s.nextEventTick = c.nextTick;
      }
    }
  }
}

bool sequencerBuildStep(Sequencer& s, const SongView& song, int32_t sampleRate) {
  const uint32_t tick = s.nextEventTick;
  s.currentTick = tick;
  uint32_t next = kNoTick;
  StreamWriter w{s.stream, 0, 0, false};

  const uint32_t tempoCount = song.tempoCount;
  if (s.tempoIndex < tempoCount) {
    if (s.nextTempoTick == tick) {
      const uint8_t* t = s.tempoMap + size_t(3) * tempoCount + size_t(4) * s.tempoIndex;
      // Dividing first keeps the product small: at 44100 Hz a tempo of 500000 gives 441 * 500000 =
      // 220500000, the same rate sequencerReset starts with. It times the stretch after this tick,
      // since playerUpdateFramesToNextEvent runs after the step.
      s.tickRateNumerator = uint32_t(sampleRate / 100) * readU32(t);
      ++s.tempoIndex;
      if (s.tempoIndex < tempoCount) s.nextTempoTick = tick + laneDelta(s.tempoMap, tempoCount, s.tempoIndex);
    }
    if (s.tempoIndex < tempoCount && s.nextTempoTick < next) next = s.nextTempoTick;
  }

  for (int ch = 0; ch < 16; ++ch) {
    const LaneView* lanes = song.lanes[ch];
    if (lanes[LaneNotes].count == 0) continue;
    LaneCursor* cursors = s.cursors[ch];
    // Within a step the channel's program, controllers and pitch bend precede its notes, so those
    // notes meet the new settings.
    stepValueLane(cursors[LanePrograms], lanes[LanePrograms], tick, w, 0xC0u + ch, 0, 1, next);
    for (int k = 0; k < 7; ++k)
      stepValueLane(cursors[LaneController1 + k], lanes[LaneController1 + k], tick, w, 0xB0u + ch, k + 1, 1, next);
    stepValueLane(cursors[LanePitchBend], lanes[LanePitchBend], tick, w, 0xE0u + ch, 0, 2, next);

    LaneCursor& c = cursors[LaneNotes];
    const uint32_t n = lanes[LaneNotes].count;
    // All notes due now go out together: a chord of three takes one status byte and six data
    // bytes.
    while (c.index < n && c.nextTick == tick && reserve(w, 0x90u + ch, 2)) {
      c.value[0] = uint8_t(c.value[0] + c.data[size_t(3) * n]);
      c.value[1] = uint8_t(c.value[1] + c.data[size_t(4) * n]);
      w.buffer[w.position++] = c.value[0];
      w.buffer[w.position++] = c.value[1];
      advance(c, n, tick);
    }
    if (c.index < n && c.nextTick < next) next = c.nextTick;
  }

  // This byte always fits because reserve counts it in with every message.
  s.stream[w.position++] = kStreamEnd;
  s.streamLength = w.position;
  // Refused entries are still due, so next equals tick and the following step carries on zero
  // frames later.
  s.deferred = w.full;
  s.nextEventTick = next;
  return next != kNoTick;
}
