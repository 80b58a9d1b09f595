// Placeholder until the unit lands.
#include "player/player.h"
void playerInit(const uint8_t* song, int32_t sampleRate) {  }
void playerLoad(const uint8_t* song, int32_t sampleRate) {  }
void playerStart(int32_t position) {  }
void playerStop() {  }
int32_t playerFade(int32_t duration) { return {}; }
bool playerIsPlaying() { return {}; }
void playerGetLevel(int32_t channel, float& left, float& right) {  }
void playerRender(float* buffer, uint32_t frames, int32_t mix) {  }
void renderCallback(uint32_t context, float* buffer, uint32_t frames) {  }
uint32_t playerBuildTimingTable() { return {}; }
const TimingEntry* playerTimingTable() { return nullptr; }
void playerUpdateFramesToNextEvent(Player& p) {  }
Player gPlayer;
