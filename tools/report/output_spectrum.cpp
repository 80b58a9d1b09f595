// Short-time spectra of the master output through FFTW's real transform.
#include "tools/report/output_spectrum.h"

#include <fftw3.h>

#include <cmath>
#include <cstring>

// Averages the power of overlapping windowed FFTs into a grid of time columns and logarithmic
// frequency rows. spectrogramInit must run first, as it makes the buffers, the plan and the table
// of bins for each row. spectrogramAdd then queues mono samples and runs transform whenever a full
// window is waiting, and spectrogramFree releases the FFTW objects. The power grid holds sums, so
// a reader divides by the column's count.
float spectrogramRowHz(const Spectrogram& s, float r) {
  return s.lowHz * std::pow(s.highHz / s.lowHz, r / float(s.rows));
}

void spectrogramInit(Spectrogram& s, int32_t rate, int rows, uint32_t columnFrames) {
  s.rate = rate;
  s.rows = rows;
  s.columnFrames = columnFrames;
  s.highHz = std::fmin(20000.0f, 0.5f * float(rate));
  // The lower edge stays at least four octaves below the upper one, even at very low rates.
  s.lowHz = std::fmin(30.0f, s.highHz / 16.0f);
  s.in = fftwf_alloc_real(size_t(s.window));
  s.out = fftwf_alloc_complex(size_t(s.window / 2 + 1));
  s.plan = fftwf_plan_dft_r2c_1d(s.window, s.in, static_cast<fftwf_complex*>(s.out), FFTW_ESTIMATE);
  s.hann.resize(size_t(s.window));
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < s.window; ++i) s.hann[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * pi * i / s.window));
  const float binHz = float(rate) / float(s.window);
  s.rowLow.resize(size_t(rows));
  s.rowHigh.resize(size_t(rows));
  s.rowBin.resize(size_t(rows));
  for (int r = 0; r < rows; ++r) {
    const float f0 = spectrogramRowHz(s, float(r)), f1 = spectrogramRowHz(s, float(r + 1));
    // A bin exactly on an edge belongs to the upper row, so no bin is averaged twice. At 44100 Hz
    // bins are 10.77 Hz apart; a row from 30 to 32 Hz gets low 3 and high 2, which marks it for
    // interpolation.
    s.rowLow[size_t(r)] = int(std::ceil(f0 / binHz));
    s.rowHigh[size_t(r)] = int(std::ceil(f1 / binHz)) - 1;
    if (s.rowHigh[size_t(r)] > s.window / 2) s.rowHigh[size_t(r)] = s.window / 2;
    s.rowBin[size_t(r)] = spectrogramRowHz(s, float(r) + 0.5f) / binHz;
  }
}

namespace {

void transform(Spectrogram& s, const float* samples, uint64_t startFrame) {
  for (int i = 0; i < s.window; ++i) s.in[i] = samples[i] * s.hann[size_t(i)];
  fftwf_execute(static_cast<fftwf_plan>(s.plan));
  const fftwf_complex* x = static_cast<const fftwf_complex*>(s.out);
  // A full-scale sine peaks at window / 4 in its bin.
  const double norm = 1.0 / (double(s.window) * s.window / 16.0);
  auto bin = [&](int k) { return (double(x[k][0]) * x[k][0] + double(x[k][1]) * x[k][1]) * norm; };
  // A transform counts for the column under its window's centre. With the default sizes the first
  // one lands in column 2, so columns 0 and 1 keep a count of 0.
  const size_t column = size_t((startFrame + uint64_t(s.window / 2)) / s.columnFrames);
  if (s.counts.size() <= column) {
    s.counts.resize(column + 1, 0);
    s.power.resize((column + 1) * size_t(s.rows), 0.0);
  }
  s.counts[column] += 1;
  double* row = &s.power[column * size_t(s.rows)];
  for (int r = 0; r < s.rows; ++r) {
    const int lo = s.rowLow[size_t(r)], hi = s.rowHigh[size_t(r)];
    double p;
    if (lo <= hi) {
      p = 0.0;
      for (int k = lo; k <= hi; ++k) p += bin(k);
      p /= double(hi - lo + 1);
    } else {
      // Narrower than a bin: between the two bins around the row's centre.
      const float b = s.rowBin[size_t(r)];
      int k = int(b);
      // Keeps bin k + 1 within the window / 2 + 1 bins that the transform yields.
      if (k >= s.window / 2) k = s.window / 2 - 1;
      const double f = double(b) - k;
      p = bin(k) * (1.0 - f) + bin(k + 1) * f;
    }
    row[r] += p;
  }
}

}  // namespace

void spectrogramAdd(void* context, const float* frames, uint32_t count) {
  Spectrogram& s = *static_cast<Spectrogram*>(context);
  for (uint32_t i = 0; i < count; ++i) s.pending.push_back(0.5f * (frames[2 * i] + frames[2 * i + 1]));
  size_t used = 0;
  while (s.pending.size() - used >= size_t(s.window)) {
    transform(s, s.pending.data() + used, s.pendingStart + used);
    used += size_t(s.hop);
  }
  // Samples from the next window's start onward stay queued: after 4096 frames, one transform runs
  // and 3072 samples remain. pendingStart moves by the same amount to keep frame positions right.
  s.pending.erase(s.pending.begin(), s.pending.begin() + std::ptrdiff_t(used));
  s.pendingStart += used;
}

void spectrogramFree(Spectrogram& s) {
  if (s.plan) fftwf_destroy_plan(static_cast<fftwf_plan>(s.plan));
  fftwf_free(s.in);
  fftwf_free(s.out);
  s.plan = nullptr;
  s.in = nullptr;
  s.out = nullptr;
  // Resets FFTW's shared single-precision state, which invalidates other plans still alive, so no
  // other Spectrogram may be in use at this point.
  fftwf_cleanup();
}
