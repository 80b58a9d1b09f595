// The song image checker: every table of an image against its size, its values against their
// ranges and every sequencer step against the stream buffer, before the trusting parser sees
// it. It reports the first fault as a record; songtool's loader words it.
#pragma once
#include <cstdint>

// The size of an image of unknown size: its own block sizes bound it.
inline constexpr uint64_t kSongCheckUnsized = ~uint64_t(0);

enum SongFaultKind : uint8_t {
  FaultTruncated,        // subject runs past the end: c << 32 | a bytes needed, b left
  FaultTicksPerQuarterZero,
  FaultTicksPerQuarterLarge,  // a ticks per quarter
  FaultTempoTick,        // tempo entry `index`: its tick a + b lies beyond 32 bits
  FaultTempoSlow,        // tempo entry `index`: a tempo, b rate, c the slowest tempo
  FaultDenominatorZero,  // tempo entry `index`
  FaultStepsPerBar,      // tempo entry `index`: a numerator, b denominator, c steps
  FaultLaneTick,         // entry `index` of lane `lane` of `channel`: its tick a + b as FaultTempoTick
  FaultLaneValue,        // entry `index`: value `valueSlot` is a
  FaultSettingsLarge,    // a bytes
  FaultSettingsShort,    // a bytes
  FaultSettingValue,     // setting `index` is a
  FaultBankLarge,        // a bytes
  FaultLyricNoCount,     // a bytes in the lyric block
  FaultLyricCount,       // a strings
  FaultLyricOffsets,     // a bytes needed, b in the block
  FaultLyricOutside,     // string `index` at a, b bytes in the block
  FaultLyricUnterminated,  // string `index`
  FaultTrailing,         // b << 32 | a bytes after the lyric block
  FaultPatchNoEntry,     // program `index`: a bytes in the bank
  FaultPatchPastEnd,     // program `index`: at bank offset a, b bytes left
  FaultPatchModulation,  // program `index`: a entries, b bytes left
  FaultPatchVoiceLimit,  // program `index`
  FaultPatchParam,       // program `index`: parameter a is b
  FaultParser,
  FaultStream,           // a the tick whose messages do not fit
};

// What a FaultTruncated ran out on.
enum SongFaultSubject : uint8_t {
  SubjectHeader,
  SubjectTempoMap,      // a tempo map of `index` entries
  SubjectLaneCount,     // the entry count of lane `lane` of `channel`
  SubjectLane,
  SubjectSettingsSize,
  SubjectSettings,
  SubjectBankSize,
  SubjectBank,
  SubjectLyricSize,
  SubjectLyrics,
};

struct SongFault {
  uint32_t offset;  // the byte of the image where it was found
  uint8_t kind;
  uint8_t subject;
  int8_t channel;
  int8_t lane;
  uint8_t valueSlot;
  uint32_t index;
  uint32_t a, b, c;
};

// Checks the image of `size` bytes (kSongCheckUnsized: as long as its blocks say, which only
// bytes the caller vouches for may be) for playback at sampleRate; fills fault, if not null,
// with the first thing wrong.
bool songCheck(const uint8_t* data, uint64_t size, int32_t sampleRate, SongFault* fault);
