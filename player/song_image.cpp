// Placeholder until the unit lands.
#include "player/song_image.h"
bool songParse(SongView& view, const uint8_t* image) { return {}; }
const char defaultLyric[] = " ";
