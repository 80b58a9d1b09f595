// The offline render of `songtool render` (and `sing`): the loaded Player into a WAV file in
// calls of 1024 frames, the same to the bit on every machine, with the summary and the hash.
#pragma once
#include <cstdint>
#include <string>

struct RenderRequest {
  std::string outPath;
  int32_t rate = 44100;
  int32_t startMs = 0;
  double seconds = -1.0;  // below 0: until the song has ended and a second has been quiet
  int64_t fadeAt = -1;    // ms of output after which playerFade(fadeMs) is called; below 0: none
  int32_t fadeMs = 1000;
  bool floatSamples = false;
  uint32_t seed = 0;
  int threads = 1;
};

// Loads image into the Player, starts it at startMs and renders. Prints
// "OUT.wav: N frames, S s at R Hz, FORMAT" and "fnv1a64 HASH" on stdout and the speed on
// stderr; returns the exit status, 1 after a message naming the file (or a start past the end).
int renderToWav(const uint8_t* image, const RenderRequest& request);

class CommandLine;
// The command's --start POSITION for the image (milliseconds, M:SS or BAR:BEAT; 0 when not
// given), read with the image loaded into the Player at rate. False after printing the error.
bool startOption(const CommandLine& args, const uint8_t* image, int32_t rate, int32_t& ms);
