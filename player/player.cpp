// Player: transport state, frame-exact render loop between sequencer steps, linear fade.
#include "player/player.h"

#include <cstdint>
#include <cstring>

#include "audio_out/audio_out.h"
#include "player/player_heap.h"
#include "player/song_check.h"
#include "synth/engine.h"
#include "synth/speech/speech_voice.h"

constinit Player gPlayer{};

namespace {

// A restart switches the transport off and drops `ready` with the feeder thread held off, so
// that no render is inside the sequencer or the engine while they are reset.
void lockRender(Player& p) {
  if (p.audioAttached) audioLock();
}
void unlockRender(Player& p) {
  if (p.audioAttached) audioUnlock();
}

inline bool isReady(const Player& p) { return p.ready.load(std::memory_order_acquire) != 0; }

// Largest stretch handed to one engine call; the engine counts frames in 32-bit signed integers.
constexpr uint32_t kMaxEngineFrames = 1u << 30;

// The sequencer from the song's start and a fresh engine with the song's settings and lyric.
void sequencerReset(Player& p) {
  sequencerRewind(p.sequencer, p.song);
  p.sequencer.tickRateNumerator = uint32_t(p.sampleRate) * 5000u;
  p.frameRemainder = 0;
  if (p.sampleRate != 0) {
    engineInit(p.engine, p.song.patchBank, p.sampleRate, p.seedFixed ? int64_t(p.seed) : kSeedFromCounter);
    if (p.laneWidth != 0) engineSetLaneWidth(p.engine, p.laneWidth);
    engineSetWorkers(p.engine, p.workers);
    // The meters keep the mode the Player was asked for across every re-initialisation.
    engineSetMeterMode(p.engine, p.meterMode);
    engineLoadSettings(p.engine, p.song.settings);
    speechSetLyrics(engineSpeechState(p.engine), p.song.lyricSlots);
  }
}

// One event tick: its stream built and played into the engine; the song ends after the last.
void sequencerStep(Player& p) {
  if (p.transportState.load(std::memory_order_acquire) != Playing) return;
  bool more = sequencerBuildStep(p.sequencer, p.song, p.sampleRate);
  engineProcessEvents(p.engine, p.sequencer.stream);
  if (p.stepObserver) p.stepObserver(p, p.stepObserverContext);
  if (!more) {
    // Only a transport still Playing ends; a stop that came in meanwhile stands.
    int32_t playing = Playing;
    p.transportState.compare_exchange_strong(playing, Ended, std::memory_order_acq_rel);
  }
}

}  // namespace

void playerUpdateFramesToNextEvent(Player& p) {
  if (p.transportState.load(std::memory_order_acquire) != Playing) {
    p.framesToNextEvent = 0xFFFFFFFFu;
    return;
  }
  const Sequencer& s = p.sequencer;
  const uint64_t denominator = p.tickRateDenominator;
  if (denominator == 0) {  // a song without ticks per quarter: every step at once
    p.framesToNextEvent = 0;
    return;
  }
  uint64_t product = uint64_t(s.nextEventTick - s.currentTick) * s.tickRateNumerator;
  uint64_t frames = product / denominator;
  uint64_t rest = product % denominator;
  p.frameRemainder += uint32_t(rest);
  if (p.frameRemainder >= denominator) {
    p.frameRemainder -= uint32_t(denominator);
    ++frames;
  }
  // All ones means "no further step": a longer stretch (27 hours at 44100 Hz) stops just short.
  p.framesToNextEvent = frames >= 0xFFFFFFFFu ? 0xFFFFFFFEu : uint32_t(frames);
}

void playerFixSeed(long long seed) {
  gPlayer.seedFixed = seed >= 0 && seed <= 0xFFFFFFFFll;
  gPlayer.seed = uint32_t(seed);
}

void playerSetWorkers(const EngineWorkers* workers) { gPlayer.workers = workers; }

bool playerSetLaneWidth(int32_t width) {
  if (width != 0 && renderBlockAtWidth(width) == nullptr) return false;
  gPlayer.laneWidth = width;
  return true;
}

void playerOpen(const uint8_t* song, int32_t sampleRate) {
  Player& p = gPlayer;
  // Opened again (another song for the same output): the running feeder is held off while
  // the song changes, and the output is opened once.
  if (p.audioAttached) {
    playerStop();
    playerLoad(song, sampleRate);
    return;
  }
  p.timeBase = 1000;
  p.ready.store(0, std::memory_order_release);
  p.meterMode = 1;
  playerLoad(song, sampleRate);
  p.audioAttached = audioOpen(renderCallback, 0, audioDefaultWindow());
  engineSetMeterMode(p.engine, 1);
}

int playerInit(const unsigned char* image, int sampleRate) {
  // The output plays 44100 Hz only: a song rendered at another rate would play at the wrong pitch.
  if (!image || sampleRate != 44100) return 0;
  if (!songCheck(image, kSongCheckUnsized, sampleRate, nullptr)) return 0;
  playerOpen(image, sampleRate);
  // An image an earlier playerInitPacked unpacked is no longer played.
  playerHeapFree(gPlayer.unpackedImage);
  gPlayer.unpackedImage = nullptr;
  return isReady(gPlayer) ? 1 : 0;
}

void playerLoad(const uint8_t* song, int32_t sampleRate) {
  Player& p = gPlayer;
  if (isReady(p)) playerStop();
  p.sampleRate = sampleRate;
  p.timeBase = 1000;
  // Rates the engine cannot render at leave the Player not ready, like a rejected image.
  if (!song || sampleRate < 0 || sampleRate > kMaxSampleRate) return;
  if (!songParse(p.song, song)) return;
  p.tickRateDenominator = p.song.tickRateDenominator;
  sequencerReset(p);
  p.firstEventTick = p.sequencer.nextEventTick;
  p.framePosition = 0;
  p.startFrame = 0;
  p.originKnown = 0;
  p.ready.store(1, std::memory_order_release);
}

void playerStop() {
  Player& p = gPlayer;
  if (!isReady(p)) return;
  lockRender(p);
  if (p.transportState.load(std::memory_order_acquire) != Stopped) playerFade(0);
  p.ready.store(0, std::memory_order_release);
  unlockRender(p);
}

int playerFade(int duration) {
  Player& p = gPlayer;
  if (!isReady(p)) return 0;
  // A negative duration stops at once like 0, rather than fading over a wrapped length that
  // would never end.
  if (duration <= 0) {
    p.transportState.store(Stopped, std::memory_order_release);
    return 0;
  }
  int64_t n64 = int64_t(duration) * p.sampleRate / p.timeBase;
  // Lengths past the int32 result are held there instead of wrapping to a negative count.
  int32_t n = n64 > INT32_MAX ? INT32_MAX : int32_t(n64);
  p.fadeStep.store(p.fadeGain.load(std::memory_order_acquire) / float(uint32_t(n)), std::memory_order_release);
  return n;
}

int playerIsPlaying() {
  const Player& p = gPlayer;
  return isReady(p) && p.transportState.load(std::memory_order_acquire) == Playing;
}

void playerGetLevel(int channel, float* left, float* right) {
  float l = 0.0f, r = 0.0f;
  if (channel >= 0 && channel <= 15) engineGetChannelLevel(gPlayer.engine, channel, l, r);
  if (left) *left = l;
  if (right) *right = r;
}

void playerStart(int position) {
  Player& p = gPlayer;
  if (!isReady(p) || p.sampleRate == 0) return;
  lockRender(p);
  playerFade(0);
  p.ready.store(0, std::memory_order_release);
  p.originKnown = 0;
  // No fade runs on the silence rendered until the start is complete.
  p.fadeStep.store(0.0f, std::memory_order_release);
  unlockRender(p);

  sequencerReset(p);
  // A negative position starts at the beginning; one past 2^32 frames is held at the last
  // frame instead of wrapping to an earlier point of the song.
  int64_t target64 = position > 0 ? int64_t(position) * p.sampleRate / p.timeBase : 0;
  uint32_t target = target64 > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(target64);
  p.transportState.store(Playing, std::memory_order_release);
  p.framesToNextEvent = 0;
  p.frameRemainder = 0;
  p.framePosition = 0;
  uint32_t skipped = 0;
  if (target64 != 0) {
    while (p.transportState.load(std::memory_order_acquire) == Playing) {
      skipped += p.framesToNextEvent;
      sequencerStep(p);
      playerUpdateFramesToNextEvent(p);
      if (skipped + p.framesToNextEvent >= target) break;
    }
  }
  p.fadeGain.store(1.0f, std::memory_order_relaxed);
  p.fadeStep.store(0.0f, std::memory_order_relaxed);
  p.framesToNextEvent = skipped + p.framesToNextEvent - target;
  p.startFrame = target;
  p.ready.store(1, std::memory_order_release);
}

void playerRender(float* buffer, uint32_t frames, int32_t mix) {
  Player& p = gPlayer;
  if (!buffer) return;
  const bool ready = isReady(p);
  const int32_t state = p.transportState.load(std::memory_order_acquire);
  // What this render makes is heard from the stream's frame streamFrames on; once stopped, the
  // transport's frames end where they ended.
  if (ready && state != Stopped) {
    p.streamOrigin = int64_t(p.streamFrames) - int64_t(p.framePosition);
    p.originKnown = 1;
  }
  if (ready && state == Playing) {
    uint32_t remaining = frames;
    float* out = buffer;
    while (remaining != 0) {
      uint32_t n = remaining < p.framesToNextEvent ? remaining : p.framesToNextEvent;
      if (n > kMaxEngineFrames) n = kMaxEngineFrames;
      if (n != 0) {
        engineRender(p.engine, out, int32_t(n), nullptr, mix);
        remaining -= n;
        p.framesToNextEvent -= n;
        p.framePosition += n;
        out += 2 * size_t(n);
      }
      if (p.framesToNextEvent == 0) {
        sequencerStep(p);
        playerUpdateFramesToNextEvent(p);
      }
    }
  } else if (ready && state == Ended) {
    for (uint32_t done = 0; done < frames;) {
      uint32_t n = frames - done < kMaxEngineFrames ? frames - done : kMaxEngineFrames;
      engineRender(p.engine, buffer + 2 * size_t(done), int32_t(n), nullptr, mix);
      done += n;
    }
    p.framePosition += frames;
  } else if (mix == 0) {
    std::memset(buffer, 0, sizeof(float) * 2 * size_t(frames));
  }

  // The running gain is kept in double within one call so that a long fade lands on zero at
  // the frame its length promises; each frame is scaled by the gain rounded to float.
  const float step = p.fadeStep.load(std::memory_order_acquire);
  if (step != 0.0f) {
    double g = p.fadeGain.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < frames; ++i) {
      const float gf = float(g);
      buffer[2 * size_t(i)] = buffer[2 * size_t(i)] * gf;
      buffer[2 * size_t(i) + 1] = buffer[2 * size_t(i) + 1] * gf;
      g = g - double(step);
      if (g < 0.0) g = 0.0;
    }
    if (frames != 0) p.fadeGain.store(float(g), std::memory_order_release);
  }
  // A gain of zero ends playback. Only a render that began ready may say so: one that began
  // during a restart must not stop the transport the restart is setting up.
  if (ready && p.fadeGain.load(std::memory_order_acquire) == 0.0f)
    p.transportState.store(Stopped, std::memory_order_release);
}

void renderCallback(uint32_t, float* buffer, uint32_t frames) {
  playerRender(buffer, frames, 0);
  gPlayer.streamFrames += frames;
}

unsigned playerBuildTimingTable() {
  Player& p = gPlayer;
  playerHeapFree(p.timingTable);
  p.timingTable = nullptr;
  p.timingCount = 0;
  if (!isReady(p)) return 0;
  const SongView& song = p.song;
  const uint32_t ticksPerQuarter = song.ticksPerQuarter;
  if (ticksPerQuarter == 0) return 0;

  uint32_t sum = 0;
  uint32_t lastTick = 0;
  for (uint32_t i = 0; i < song.tempoCount; ++i) {
    uint32_t tick = lastTick + laneDelta(song.tempoMap, song.tempoCount, i);
    sum += (tick - lastTick) * 8u / ticksPerQuarter;
    lastTick = tick;
  }
  const uint32_t count = sum + (song.songLength - lastTick) * 8u / ticksPerQuarter + 1u;
  // A table beyond 2^26 entries (over 50 days of 32nd notes at any usual tempo) is not built.
  if (count == 0 || count > (1u << 26)) return 0;
  TimingEntry* table = static_cast<TimingEntry*>(playerHeapAlloc(sizeof(TimingEntry) * size_t(count)));
  if (!table) return 0;

  const uint32_t tempoCount = song.tempoCount;
  const uint8_t* map = song.tempoMap;
  uint32_t tempoIndex = 0;
  uint32_t entryTick = tempoCount != 0 ? laneDelta(map, tempoCount, 0) : 0;
  uint32_t tempo = 500000;
  uint32_t stepsPerBar = 32;
  uint32_t bar = 0;
  uint32_t step = 0;
  double time = 0.0;
  for (uint32_t j = 0; j < count; ++j) {
    if (tempoIndex < tempoCount && ticksPerQuarter * j / 8u >= entryTick) {
      tempo = readU32(map + size_t(3) * tempoCount + size_t(4) * tempoIndex);
      const uint32_t numerator = map[size_t(7) * tempoCount + tempoIndex];
      const uint32_t denominator = map[size_t(8) * tempoCount + tempoIndex];
      if (denominator != 0) stepsPerBar = numerator * 32u / denominator;
      ++tempoIndex;
      if (tempoIndex < tempoCount) entryTick += laneDelta(map, tempoCount, tempoIndex);
    }
    table[j].time = int32_t(int64_t(time));
    table[j].positionWord = bar << 16 | step << 8 | stepsPerBar;
    ++step;
    if (step == stepsPerBar) {
      step = 0;
      ++bar;
    }
    time = time + double(uint32_t(p.timeBase) * tempo) * 0.000000125;
  }
  p.timingTable = table;
  p.timingCount = count;
  return count;
}

const TimingEntry* playerTimingTable() { return gPlayer.timingTable; }

namespace {
// Floor division, so that positions before the start round towards earlier times.
int64_t floorDivide(int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }
}  // namespace

int playerPosition() {
  Player& p = gPlayer;
  if (!p.audioAttached || p.sampleRate <= 0) return 0;
  audioLock();
  // The output reports the byte of its stream now playing; the stream's frames are counted
  // here, so the 32-bit byte count is only trusted for its distance behind them.
  const int32_t playing = audioPlayPosition();
  const uint64_t handed = p.streamFrames;
  const int64_t origin = p.originKnown ? p.streamOrigin : int64_t(handed);
  const uint64_t rendered = p.framePosition;
  const uint32_t start = p.startFrame;
  audioUnlock();
  const int64_t behind = int32_t(uint32_t(handed * 4) - uint32_t(playing)) / 4;
  const int64_t heard = int64_t(handed) - behind - int64_t(audioLatencyFrames());
  int64_t songFrames = heard - origin;
  // Once the transport stops rendering, what is heard is silence after its last frame.
  if (songFrames > int64_t(rendered)) songFrames = int64_t(rendered);
  const int64_t ms = floorDivide((int64_t(start) + songFrames) * p.timeBase, p.sampleRate);
  return ms > INT32_MAX ? INT32_MAX : ms < INT32_MIN ? INT32_MIN : int32_t(ms);
}

void playerMusicalPosition(int* bar, int* step, int* stepsPerBar) {
  Player& p = gPlayer;
  int b = 0, s = 0, n = 0;
  if (!p.timingTable) playerBuildTimingTable();
  const TimingEntry* t = p.timingTable;
  const uint32_t count = p.timingCount;
  const int position = playerPosition();
  if (t && count && position >= 0) {
    // Positions count from the song's first event; the table from tick 0.
    int64_t time = int64_t(position);
    const uint32_t q = p.song.ticksPerQuarter;
    if (p.firstEventTick != kNoTick && p.firstEventTick != 0 && q != 0) {
      const uint64_t eighths = uint64_t(p.firstEventTick) * 8u;
      const uint64_t j = eighths / q;
      if (j < count) {
        const int64_t next = j + 1 < count ? t[j + 1].time : t[j].time;
        time += t[j].time + (next - t[j].time) * int64_t(eighths - j * q) / int64_t(q);
      }
    }
    // The last entry that has begun.
    uint32_t lo = 0, hi = count;
    while (hi - lo > 1) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (int64_t(t[mid].time) <= time) lo = mid; else hi = mid;
    }
    const uint32_t w = t[lo].positionWord;
    b = int(w >> 16);
    s = int((w >> 8) & 0xFF);
    n = int(w & 0xFF);
  }
  if (bar) *bar = b;
  if (step) *step = s;
  if (stepsPerBar) *stepsPerBar = n;
}
