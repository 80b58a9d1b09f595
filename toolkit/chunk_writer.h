// The rendered chunks of a WAV file written and hashed in order, on a thread of their own.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "toolkit/wav_writer.h"

struct ChunkWriter {
  static constexpr int kSlots = 8;
  WavWriter* wav = nullptr;
  uint64_t hash = kFnvOffset;  // FNV-1a 64 of the float samples written so far
  std::vector<float> slots[kSlots];
  uint32_t frames[kSlots] = {};
  uint64_t queued = 0;   // chunks handed over
  uint64_t written = 0;  // chunks written
  bool closing = false;
  std::mutex lock;
  std::condition_variable changed;
  std::thread thread;
};

// Chunks of up to maxFrames stereo frames go into wav on a writer thread, so that the renderer
// goes on meanwhile.
void chunkWriterStart(ChunkWriter& w, WavWriter& wav, uint32_t maxFrames);
// The buffer for the next chunk (waits while every slot is still being written).
float* chunkWriterBuffer(ChunkWriter& w);
// Hands the chunk in chunkWriterBuffer's buffer over for writing.
void chunkWriterCommit(ChunkWriter& w, uint32_t frames);
// Waits until every chunk is written; returns the hash.
uint64_t chunkWriterFinish(ChunkWriter& w);
