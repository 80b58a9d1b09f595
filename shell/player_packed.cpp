// playerInitPacked: a packed song (the program's song block) unpacked into memory the Player
// owns and played as the program plays its song.
#include "player/player.h"
#include "player/player_heap.h"
#include "shell/song_payload.h"

int playerInitPacked(const unsigned char* packed, unsigned packedSize, int sampleRate) {
  PayloadView song{};
  if (!packed || sampleRate != 44100 || !payloadParse(packed, packedSize, song)) return 0;
  uint8_t* image = static_cast<uint8_t*>(playerHeapAlloc(song.imageSize));
  if (!image) return 0;
  // As in the program: the decoder checks every read, distance and length, and the image must
  // match its check value. songtool checked the image itself when it packed it, so a program
  // that only plays packed songs carries no image checker.
  if (!payloadUnpack(song, image)) {
    playerHeapFree(image);
    return 0;
  }
  if (song.flags & kPayloadSeedFixed) playerFixSeed(song.seed);
  Player& p = gPlayer;
  playerOpen(image, sampleRate);  // stops the song before, whose image may then go
  playerHeapFree(p.unpackedImage);
  p.unpackedImage = image;
  return p.ready.load() ? 1 : 0;
}
