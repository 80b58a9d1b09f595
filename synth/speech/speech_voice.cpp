// Speech voice, text side: lyric slots, the per-block lyric stepper and the channel 16 hooks.
#include "synth/speech/speech_voice.h"

#include "synth/speech/tables.h"
#include "synth/voice/fast_math.h"

namespace {

constexpr int kPauseEntry = 51;
constexpr uint8_t kEmpty = 0xFF;
constexpr int32_t kMaxMultiplier = 1000000;  // keeps frames x blocks per frame inside 32 bits

// A frame of 0 blocks (controller 4 = 63) would make the interpolation step divide by
// zero; the frame then lasts one block.
int32_t effectiveBlocksPerFrame(const SpeechVoice& v) {
  return v.blocksPerFrame > 0 ? v.blocksPerFrame : 1;
}

// Reads an optional duration multiplier and one phoneme code at textPosition.
void parsePhoneme(SpeechVoice& v) {
  const char* p = v.textPosition;
  int32_t multiplier = 0;
  while (*p >= '0' && *p <= '9') {
    multiplier = multiplier * 10 + (*p - '0');
    if (multiplier > kMaxMultiplier) multiplier = kMaxMultiplier;
    ++p;
  }
  v.durationMultiplier = multiplier > 0 ? multiplier : 1;
  v.phoneme = kPauseEntry;
  int length = 0;
  for (int i = 0; i < kPauseEntry; ++i) {
    length = phonemeCodeLength(kPhonemeTable[i], p);
    if (length > 0) {
      v.phoneme = i;
      break;
    }
  }
  // Any other byte is a pause; the terminator after trailing digits stays for the next read.
  if (length == 0 && *p != 0) length = 1;
  v.textPosition = p + length;
  v.elementPosition = 0;
}

void startElement(SpeechVoice& v) {
  int32_t bpf = effectiveBlocksPerFrame(v);
  v.previousElement = v.currentElement;
  v.currentElement = kPhonemeTable[v.phoneme].elements[v.elementPosition];
  int32_t n = roundToInt(float(v.durationMultiplier) * v.synth.elementTable[v.currentElement][17]);
  if (n < 1) n = 1;
  v.framesLeft = n;
  v.interpolationStep = 1.0f / float(n * bpf);
  v.framesLeft -= 1;
}

void progress(SpeechVoice& v) {
  v.blockCountdown -= 1;
  int32_t n = v.framesLeft * effectiveBlocksPerFrame(v) + v.blockCountdown;
  float x = float(n) * v.interpolationStep;
  // Longer frames chosen while an element sounds would carry x past 1 and the targets past
  // the previous element (negative bandwidths, unstable resonators): hold it at the start.
  if (x > 1.0f) x = 1.0f;
  float weightFrom = v.synth.elementTable[v.previousElement][18];
  float weightTo = v.synth.elementTable[v.currentElement][18];
  float t = x > 0.0f ? powXY(x, weightFrom / weightTo) : 0.0f;
  float difference = weightFrom - weightTo;
  int from = (difference > 8.0f || difference < -8.0f) ? v.currentElement : v.previousElement;
  computeTarget(v.synth, v.currentElement, from, t, v.synth.target);
}

void selectLyric(SpeechVoice& v, const char* lyric) {
  v.textStart = lyric;
  v.textPosition = lyric;
}

}  // namespace

void speechSetLyrics(SpeechVoice& v, const char* const* lyricSlots) {
  for (int i = 0; i < 64; ++i) v.lyrics[i] = lyricSlots[i];
  selectLyric(v, v.lyrics[0]);
}

void speechReset(SpeechVoice& v) {
  formantReset(v.synth);
  v.previousElement = kPauseElement;
  v.currentElement = kPauseElement;
  v.elementPosition = 4;
}

void speechInit(SpeechVoice& v) {
  formantInit(v.synth);
  v.previousElement = kPauseElement;
  v.currentElement = kPauseElement;
  v.elementPosition = 4;
  v.blocksPerFrame = 3;
  const char* lyric = v.lyrics[0] != nullptr ? v.lyrics[0] : kEmptyLyric;
  v.textStart = lyric;
  v.textPosition = lyric;
}

void speechStep(SpeechVoice& v) {
  if (v.waitForNoteEnd || v.waitForNoteStart || v.textPosition == nullptr) return;
  if (v.blockCountdown <= 0) {
    v.blockCountdown = effectiveBlocksPerFrame(v);
    if (v.framesLeft > 0) {
      v.framesLeft -= 1;
    } else {
      v.elementPosition += 1;
      if (v.elementPosition >= 4 || kPhonemeTable[v.phoneme].elements[v.elementPosition] == kEmpty) {
        char b = *v.textPosition;
        if (b == '!' || b == '_') {
          (b == '!' ? v.waitForNoteStart : v.waitForNoteEnd) = 1;
          v.textPosition += 1;
          v.framesLeft = 0;
          v.blockCountdown = 0;
          return;
        }
        if (b == 0) {
          v.textPosition = v.textStart;
          v.durationMultiplier = 1;
          v.blockCountdown = 1;
          v.phoneme = kPauseEntry;
          v.elementPosition = 0;
          char first = *v.textStart;
          // A lyric that starts with a wait mark (or is empty) sings one pause first.
          if (first != 0 && first != '!' && first != '_') parsePhoneme(v);
        } else {
          parsePhoneme(v);
        }
      }
      startElement(v);
    }
  }
  progress(v);
}

void speechNoteStartHook(SpeechVoice& v) { v.waitForNoteStart = 0; }

void speechNoteEndHook(SpeechVoice& v) { v.waitForNoteEnd = 0; }

void speechControllerHook(SpeechVoice& v, int controller, int value) {
  if (controller == 4) {
    if (value >= 0 && value <= 62) {
      speechReset(v);
      selectLyric(v, v.lyrics[value] != nullptr ? v.lyrics[value] : kEmptyLyric);
    } else if (value >= 63) {
      v.blocksPerFrame = value - 63;
    }
  } else if (controller == 5) {
    v.synth.formantScale = exp2(float(value - 64) / 128.0f);
  }
}
