/* brackwater.h: the player as a C library. Link libbrackwater.a and call these from one thread. */
#ifndef BRACKWATER_H
#define BRACKWATER_H

#ifdef __cplusplus
extern "C" {
#endif

/* One 32nd note of the song: its start in milliseconds (truncated) and where it falls. */
typedef struct PlayerTimingEntry {
  int time;
  unsigned positionWord; /* bar << 16 | step in the bar << 8 | steps per bar (32 for 4/4) */
} PlayerTimingEntry;

/* Loads a song image read in place (it must outlive playback) and opens the sound device at
   44100 Hz, the only rate it plays; 1 when the song is loaded (it plays silently without a
   device), 0 with nothing started for an image that does not validate or another rate. The
   image's own block sizes say how long it is: for bytes from elsewhere use playerInitPacked. */
int playerInit(const unsigned char* image, int sampleRate);
/* As playerInit for the packed form that `songtool export` writes, unpacked once into memory
   the library reserves; 0 for a packed song whose size, check value or image is damaged. */
int playerInitPacked(const unsigned char* packed, unsigned packedSize, int sampleRate);
/* Plays from positionMs (0: the start); events before it take effect at once, unheard. */
void playerStart(int positionMs);
/* Stops at once and unloads the song: start and fade do nothing until the next init. */
void playerStop(void);
/* Fades linearly to silence over durationMs and then stops; returns the fade's length in frames. */
int playerFade(int durationMs);
/* 1 while the song plays (not after its last event, a finished fade or a stop). */
int playerIsPlaying(void);
/* The mean-square level of channel 0 to 15, left and right, as the engine last metered it. */
void playerGetLevel(int channel, float* left, float* right);
/* Builds the table of the song's 32nd notes; returns its entry count (0 when no song is loaded). */
unsigned playerBuildTimingTable(void);
/* The table the last build made (null before one); it stays until the next build. */
const PlayerTimingEntry* playerTimingTable(void);
/* The song position, in milliseconds, of the sample being heard now: negative before the start
   is heard, held at the end of what was rendered once playback stops. */
int playerPosition(void);
/* Where playerPosition falls in the timing table (built here if there is none): bar and step,
   counted from 0, and the bar's length in steps; all 0 before the song's first step is heard. */
void playerMusicalPosition(int* bar, int* step, int* stepsPerBar);
/* Fixes the seed of the sample-and-hold LFOs (0 to 4294967295) from the next init on, as
   `songtool render --seed` does, so that playback repeats a render; -1 takes a fresh seed. */
#ifdef __GNUC__
__extension__
#endif
void playerFixSeed(long long seed);

#ifdef __cplusplus
}
#endif

#endif
