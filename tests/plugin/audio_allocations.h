// What a test host counts of the memory a plugin asks for inside its audio calls, which must be nothing. Include it in one source file of a program: it puts the program's own allocation functions before the C library's.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

// An audio thread never asks for memory. On Linux without the address sanitizer (which owns
// malloc itself) the host's allocation functions count the calls made on a thread while it is
// inside the plugin's audio call (an AudioCall lives), less those of the host's own code the
// plugin calls back (a HostCallback lives).
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#define BW_COUNTS_ALLOCATIONS 1
namespace {
thread_local bool inAudioCall = false;  // the host's own thread-local data: made with the thread
std::atomic<uint64_t> audioAllocations{0};
void countAllocation() {
  if (inAudioCall) audioAllocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* malloc(size_t n) {
  countAllocation();
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  countAllocation();
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  countAllocation();
  return __libc_realloc(p, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
  countAllocation();
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
  countAllocation();
  *out = __libc_memalign(alignment, n);
  return *out ? 0 : 12;  // ENOMEM
}
}
#endif

namespace {

// The allocations counted so far, or -1 where the host cannot count them.
int64_t audioCallAllocations() {
#ifdef BW_COUNTS_ALLOCATIONS
  return int64_t(audioAllocations.load());
#else
  return -1;
#endif
}

// While it lives, the calling thread is inside the plugin's process call.
struct AudioCall {
#ifdef BW_COUNTS_ALLOCATIONS
  AudioCall() { inAudioCall = true; }
  ~AudioCall() { inAudioCall = false; }
#else
  AudioCall() {}
#endif
  AudioCall(const AudioCall&) = delete;
  AudioCall& operator=(const AudioCall&) = delete;
};

// While it lives, the calling thread runs the host's own code called back from the plugin,
// whose memory is the host's affair.
struct HostCallback {
#ifdef BW_COUNTS_ALLOCATIONS
  HostCallback() : was(inAudioCall) { inAudioCall = false; }
  ~HostCallback() { inAudioCall = was; }
  bool was;
#else
  HostCallback() {}
#endif
  HostCallback(const HostCallback&) = delete;
  HostCallback& operator=(const HostCallback&) = delete;
};

}  // namespace
