/*
 * Transforms 128 real floats in place by treating them as 64 complex values, with the even samples
 * as real parts and the odd ones as imaginary parts. The forward call runs the complex transform
 * and then a real pass that separates the two mixed spectra. The inverse call undoes that pass
 * first and reuses the same complex transform between two conjugations. The stages go through
 * global kernel pointers and read shared tables that stay zero until MorvaAec_RdftInit has filled
 * them.
 */
#include "morva/audio_processing/aec/aec_rdft.h"

#include <cmath>
#include <mutex>
#include <utility>

#include "morva/audio_processing/aec/aec_rdft_internal.h"
#include "morva/audio_processing/utility/cpu_features.h"

AecRdftTables g_aec_rdft_tables;

std::atomic<AecRdftStageKernel> g_aec_rdft_first_stage{&AecRdftFirstStagePlain};
std::atomic<AecRdftSpanKernel> g_aec_rdft_middle_stage{&AecRdftMiddleStagePlain};
std::atomic<AecRdftStageKernel> g_aec_rdft_forward_post{&AecRdftForwardPostPlain};
std::atomic<AecRdftStageKernel> g_aec_rdft_inverse_pre{&AecRdftInversePrePlain};

namespace {

std::once_flag g_aec_rdft_tables_once;

void FillAecRdftTables() {
  AecRdftTables& t = g_aec_rdft_tables;
  // Angle unit pi / 64.
  const double unit = std::atan(1.0) / 16;
  // The spans 4, 8, 16 and 32 start at float offsets 0, 8, 24 and 56; the last takes 64 floats and
  // so ends at 120, the size of the table.
  for (int span = 4; span <= 32; span *= 2) {
    float* w = t.span_twiddles + AecRdftSpanOffset(span);
    for (int i = 0; i < span; ++i) {
      const double angle = unit * 64 * i / span;  // pi i / span
      w[2 * i] = static_cast<float>(std::cos(angle));
      w[2 * i + 1] = static_cast<float>(std::sin(angle));
    }
  }
  t.wkr2[0] = t.wkr2[1] = t.wki2[0] = t.wki2[1] = 0.0f;
  for (int k = 1; k < 32; ++k) {
    const float wkr = static_cast<float>(0.5 - 0.5 * std::sin(unit * k));
    const float wki = static_cast<float>(0.5 * std::cos(unit * k));
    t.wkr2[2 * k] = t.wkr2[2 * k + 1] = wkr;
    t.wki2[2 * k] = t.wki2[2 * k + 1] = wki;
  }
  for (int m = 0; m < 64; ++m) {
    int reversed = 0;
    // Mirrors the six index bits, so 6 (000110) becomes 24 (011000).
    for (int bit = 0; bit < 6; ++bit) reversed |= ((m >> bit) & 1) << (5 - bit);
    t.bit_reverse[m] = static_cast<unsigned char>(reversed);
  }
}

void BitReverse64(float* a) {
  for (int m = 0; m < 64; ++m) {
    const int r = g_aec_rdft_tables.bit_reverse[m];
    // Swapping only when r is above m handles each pair once; a second swap would undo the first.
    if (r > m) {
      std::swap(a[2 * m], a[2 * r]);
      std::swap(a[2 * m + 1], a[2 * r + 1]);
    }
  }
}

// The 64-point complex transform with the positive exponent, in place.
void ComplexTransform64(float* a) {
  BitReverse64(a);
  g_aec_rdft_first_stage.load(std::memory_order_relaxed)(a);
  const AecRdftSpanKernel middle =
      g_aec_rdft_middle_stage.load(std::memory_order_relaxed);
  // Covers spans 4 and 8, then 16 and 32. Each stage needs the finished output of the one before,
  // so the order is fixed.
  middle(a, 4);
  middle(a, 16);
}

// One radix-2 stage of span |span| (>= 1) with the span's twiddles.
void RadixTwoStage(float* a, int span) {
  const float* w = g_aec_rdft_tables.span_twiddles + AecRdftSpanOffset(span);
  for (int group = 0; group < 64; group += 2 * span) {
    for (int t = 0; t < span; ++t) {
      float* u = a + 2 * (group + t);
      float* v = u + 2 * span;
      const float wr = w[2 * t], wi = w[2 * t + 1];
      const float vr = v[0] * wr - v[1] * wi;
      const float vi = v[0] * wi + v[1] * wr;
      // v is written before u because both results need the old u.
      v[0] = u[0] - vr;
      v[1] = u[1] - vi;
      u[0] += vr;
      u[1] += vi;
    }
  }
}

}  // namespace

void AecRdftFirstStagePlain(float* a) {
  for (int g = 0; g < 64; g += 4) {
    float* e = a + 2 * g;
    // Span 1.
    const float s0r = e[0] + e[2], s0i = e[1] + e[3];
    const float d0r = e[0] - e[2], d0i = e[1] - e[3];
    const float s1r = e[4] + e[6], s1i = e[5] + e[7];
    const float d1r = e[4] - e[6], d1i = e[5] - e[7];
    // Span 2: twiddles 1 and +i.
    e[0] = s0r + s1r;
    e[1] = s0i + s1i;
    e[4] = s0r - s1r;
    e[5] = s0i - s1i;
    // Multiplying d1 by +i turns (d1r, d1i) into (-d1i, d1r), so this span needs no real
    // multiplication.
    e[2] = d0r - d1i;
    e[3] = d0i + d1r;
    e[6] = d0r + d1i;
    e[7] = d0i - d1r;
  }
}

void AecRdftMiddleStagePlain(float* a, int span) {
  RadixTwoStage(a, span);
  RadixTwoStage(a, 2 * span);
}

void AecRdftForwardPostBins(float* a, int k_first) {
  const AecRdftTables& t = g_aec_rdft_tables;
  // Bin k is paired with bin 64 - k, for example a[2] with a[126]. Bin 32 would be its own partner
  // with both weights zero, so it needs no work here.
  for (int k = k_first; k < 32; ++k) {
    const int j = 2 * k, m = 128 - j;
    const float wkr = t.wkr2[j], wki = t.wki2[j];
    const float xr = a[j] - a[m], xi = a[j + 1] + a[m + 1];
    const float yr = wkr * xr - wki * xi, yi = wkr * xi + wki * xr;
    a[j] -= yr;
    a[j + 1] -= yi;
    a[m] += yr;
    a[m + 1] -= yi;
  }
}

void AecRdftForwardPostPlain(float* a) { AecRdftForwardPostBins(a, 1); }

void AecRdftInversePreBins(float* a, int k_first) {
  const AecRdftTables& t = g_aec_rdft_tables;
  for (int k = k_first; k < 32; ++k) {
    const int j = 2 * k, m = 128 - j;
    const float wkr = t.wkr2[j], wki = t.wki2[j];
    const float xr = a[j] - a[m], xi = a[j + 1] + a[m + 1];
    const float yr = wkr * xr + wki * xi, yi = wkr * xi - wki * xr;
    a[j] -= yr;
    // The imaginary parts come out negated, which conjugates the input for the complex transform.
    // Bins 0 and 32 lie outside the loop, so AecRdftInversePrePlain flips a[1] and a[65] itself.
    a[j + 1] = yi - a[j + 1];
    a[m] += yr;
    a[m + 1] = yi - a[m + 1];
  }
}

void AecRdftInversePrePlain(float* a) {
  a[1] = -a[1];
  AecRdftInversePreBins(a, 1);
  a[65] = -a[65];
}

void MorvaAec_RdftInit() {
  std::call_once(g_aec_rdft_tables_once, &FillAecRdftTables);
  // The query runs at every init, outside the once flag, so a replaced Morva_GetCpuFeature takes
  // effect at the next init.
  const bool sse2 = Morva_GetCpuFeature.load()(kSSE2) != 0;
  g_aec_rdft_first_stage.store(sse2 ? &AecRdftFirstStageSse2
                                    : &AecRdftFirstStagePlain);
  g_aec_rdft_middle_stage.store(sse2 ? &AecRdftMiddleStageSse2
                                     : &AecRdftMiddleStagePlain);
  g_aec_rdft_forward_post.store(sse2 ? &AecRdftForwardPostSse2
                                     : &AecRdftForwardPostPlain);
  g_aec_rdft_inverse_pre.store(sse2 ? &AecRdftInversePreSse2
                                    : &AecRdftInversePrePlain);
}

void MorvaAec_RdftForward128(float a[128]) {
  ComplexTransform64(a);
  g_aec_rdft_forward_post.load(std::memory_order_relaxed)(a);
  const float sum = a[0] + a[1];
  a[1] = a[0] - a[1];
  a[0] = sum;
}

void MorvaAec_RdftInverse128(float a[128]) {
  // Undoes the sum and difference of the forward call: 6 and 2 give a[1] = 2 and then a[0] = 4.
  a[1] = 0.5f * (a[0] - a[1]);
  a[0] -= a[1];
  g_aec_rdft_inverse_pre.load(std::memory_order_relaxed)(a);
  // The inverse is the conjugate of the positive-exponent transform.
  ComplexTransform64(a);
  for (int m = 1; m < 128; m += 2) a[m] = -a[m];
}
