// The buses of a block: what the channel chains add into and the master stage reads.
#pragma once

struct EffectBuses {
  float* reverb;  // mono sends of the block
  float* delay;
  float* aux1;    // stereo frames, left and right interleaved
  float* aux2;
  float* master;
  float dcCoefficient;  // the DC blockers' pole at the engine's rate
};
