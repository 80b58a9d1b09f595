// The rendered chunks of a WAV file written and hashed in order, on a thread of their own.
#include "toolkit/chunk_writer.h"

namespace {

// Passes chunks from a renderer to one writer thread through a ring of slots. The renderer fetches
// a buffer, fills it and commits it; the writer takes the slots in the same order, writes and
// hashes them. The counters queued and written only grow, their remainder by kSlots picks the
// slot, and both change under the lock.
void writeChunk(ChunkWriter& w, const float* data, uint32_t frames) {
  wavWrite(*w.wav, data, frames);
  w.hash = fnv1a64(data, sizeof(float) * 2 * size_t(frames), w.hash);
}

void writerLoop(ChunkWriter& w) {
  std::unique_lock<std::mutex> guard(w.lock);
  for (;;) {
    w.changed.wait(guard, [&] { return w.written < w.queued || w.closing; });
    if (w.written == w.queued) return;  // closing with nothing left
    const int s = static_cast<int>(w.written % ChunkWriter::kSlots);
    // Writing happens unlocked so that the renderer can commit meanwhile; the slot stays taken
    // until written grows.
    guard.unlock();
    writeChunk(w, w.slots[s].data(), w.frames[s]);
    guard.lock();
    ++w.written;
    w.changed.notify_all();
  }
}

}  // namespace

void chunkWriterStart(ChunkWriter& w, WavWriter& wav, uint32_t maxFrames) {
  w.wav = &wav;
  for (std::vector<float>& s : w.slots) s.assign(2 * size_t(maxFrames), 0.0f);
  w.thread = std::thread([&w] { writerLoop(w); });
}

float* chunkWriterBuffer(ChunkWriter& w) {
  std::unique_lock<std::mutex> guard(w.lock);
  w.changed.wait(guard, [&] { return w.queued - w.written < ChunkWriter::kSlots; });
  return w.slots[w.queued % ChunkWriter::kSlots].data();
}

void chunkWriterCommit(ChunkWriter& w, uint32_t frames) {
  std::lock_guard<std::mutex> guard(w.lock);
  w.frames[w.queued % ChunkWriter::kSlots] = frames;
  ++w.queued;
  w.changed.notify_all();
}

uint64_t chunkWriterFinish(ChunkWriter& w) {
  if (w.thread.joinable()) {
    {
      std::lock_guard<std::mutex> guard(w.lock);
      w.closing = true;
      w.changed.notify_all();
    }
    w.thread.join();
  }
  return w.hash;
}
