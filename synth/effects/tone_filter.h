// Tone filter: one-pole high-pass then one-pole low-pass, bypassed exactly at B = 1.
#pragma once

struct ToneFilter {
  float highpassCoefficient;
  float highpassLeft;
  float highpassRight;
  float lowpassCoefficient;
  float lowpassLeft;
  float lowpassRight;
};

void toneFilterSetup(ToneFilter& t, float value11, float value12);
void toneFilterRender(ToneFilter& t, float* frames, int n);
