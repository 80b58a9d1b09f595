// Placeholder until the unit lands.
#include "synth/effects/channel_effects.h"
#include "synth/engine_state.h"
void channelEffectsInit(ChannelEffects& ce) {  }
void channelEffectsEvaluate(EngineState& state, int ch) {  }
void channelEffectsUpdate(ChannelEffects& ce, const float* params) {  }
void channelEffectsRender(ChannelEffects& ce, int frameCount) {  }
