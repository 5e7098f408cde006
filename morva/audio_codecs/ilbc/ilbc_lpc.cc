// Filters, LPC analysis and the LSF conversions, quantisation, stability
// check and interpolation of the narrowband block codec.
#include <algorithm>
#include <cstring>

#include "morva/audio_codecs/ilbc/ilbc_internal.h"
#include "morva/audio_codecs/ilbc/ilbc_tables.h"
#include "morva/audio_processing/spl/codec_vector_primitives.h"
#include "morva/audio_processing/spl/fixed_point_wrap.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

// Filters speech in place and converts blocks between samples, predictor polynomials and LSF
// vectors. Analysis runs from the buffered signal through window, autocorrelation, lag window and
// Levinson-Durbin to a polynomial, whose roots on the unit circle become LSFs. Quantisation
// replaces those by codebook entries, which the decoding side rebuilds from the indices.
// Interpolation then blends the previous block's last LSF set with the current ones into one
// polynomial per sub-block and stores the current last set, so it must run once per block, in
// order.
void MorvaIlbcfix_HighpassFilter(int16_t* signal, int length, const int16_t* coef,
                                 int16_t* memory, int out_shift) {
  const int32_t limit = int32_t{1} << (out_shift + 15);
  for (int n = 0; n < length; ++n) {
    const int16_t x = signal[n];
    // Past outputs are held as a high word at half the sample scale and a 15-bit low word.
    // Products with the high word are therefore Q11, doubled below to join the Q12 input terms; a
    // low unit is 1/32768 of a high one, hence the shift by 15.
    int32_t feedback = coef[3] * memory[2] + coef[4] * memory[4];
    feedback += (coef[3] * memory[3] + coef[4] * memory[5]) >> 15;
    int64_t sum = int64_t{2} * feedback + coef[0] * x + coef[1] * memory[0] + coef[2] * memory[1];
    memory[1] = memory[0];
    memory[0] = x;
    // Clamping before the shift makes the result fit 16 bits: for out_shift 13 the limit is 2^28,
    // and (2^28 - 1) >> 13 is 32767. The recursion keeps the unrounded sum, so this rounding does
    // not feed back.
    const int64_t rounded = std::clamp<int64_t>(sum + (int64_t{1} << (out_shift - 1)), -limit,
                                                limit - 1);
    signal[n] = static_cast<int16_t>(rounded >> out_shift);
    // The past outputs keep 31 bits: sum * 8 split into 16 high and 15 low.
    const int32_t stored = static_cast<int32_t>(std::clamp<int64_t>(
        sum * 8, INT32_MIN, INT32_MAX));
    memory[4] = memory[2];
    memory[5] = memory[3];
    memory[2] = static_cast<int16_t>(stored >> 16);
    // The remainder is 0 to 65535, so halving it fits a non-negative int16. For stored = -1 the
    // high word is -1 and the low word 32767.
    memory[3] = static_cast<int16_t>((stored - memory[2] * 65536) >> 1);
  }
}

void MorvaIlbcfix_HighpassInput(int16_t* signal, int length, int16_t* memory) {
  MorvaIlbcfix_HighpassFilter(signal, length, kIlbcHighpassInput, memory, 13);
}

void MorvaIlbcfix_HighpassOutput(int16_t* signal, int length, int16_t* memory) {
  MorvaIlbcfix_HighpassFilter(signal, length, kIlbcHighpassOutput, memory, 11);
}

// The product is taken as one 64-bit product rather than built from the
// 16-bit halves of both values: a product of halves that keeps every partial
// product is this same value, and one that drops the low one differs only
// in low bits; the 64-bit form cannot overflow on the way.
void MorvaIlbcfix_LagWindow(int32_t* r, int n) {
  const int norm = r[0] > 0 ? MorvaSpl_NormW32(r[0]) : 0;
  for (int i = 0; i < n; ++i) {
    const int64_t v = int64_t{r[i]} * (int64_t{1} << norm);
    // Both shifts round down, so the value equals (r[i] * window) >> 31 and r keeps the scale it
    // came in.
    r[i] = static_cast<int32_t>(((v * kIlbcLagWindow[i]) >> 31) >> norm);
  }
}

// Scales coefficient i by the Q15 factor chirp[i], rounded; the leading coefficient is copied and
// chirp[0] is not read. Each output depends on its own input element, so out may equal in.
void MorvaIlbcfix_BandwidthExpand(int16_t* out, const int16_t* in, const int16_t* chirp, int n) {
  out[0] = in[0];
  for (int i = 1; i < n; ++i) out[i] = static_cast<int16_t>((in[i] * chirp[i] + 0x4000) >> 15);
}

void MorvaIlbcfix_LpcAnalysis(int16_t* lsf, const int16_t* block, IlbcEncoderState* state) {
  const int len = state->table.block_length;
  int16_t* buffer = state->lpc_buffer;
  // The new block fills the end of the 300-sample buffer, from sample 140 for 160 samples or 60
  // for 240. What lies before it is history kept by the memmove at the end.
  memcpy(buffer + 300 - len, block, len * sizeof(int16_t));
  const int sets = state->table.lpc_sets;
  for (int k = 0; k < sets; ++k) {
    const bool last = k == sets - 1;
    // The last set looks at samples 60 to 299, the newest; with two sets the first looks at 0 to
    // 239.
    const int16_t* x = buffer + (last ? 60 : 0);
    const int16_t* window = last ? kIlbcAsymmetricWindow : kIlbcSymmetricWindow;
    int16_t windowed[240];
    MorvaSpl_MultiplyVectors(windowed, x, window, 240, 15);
    int32_t r[11];
    int16_t scale = 0;
    MorvaSpl_AutoCorrelationScaled(windowed, 240, kIlbcOrder, r, &scale);
    MorvaIlbcfix_LagWindow(r, 11);
    int16_t a[11];
    int16_t reflection[10];
    // Silence or a failed recursion falls back to the polynomial 1, a flat spectrum. The r[0] test
    // comes first so that the recursion never sees zero energy. The autocorrelation scale is not
    // needed, since the predictor depends on ratios of r alone.
    if (r[0] <= 0 || MorvaSpl_LevinsonDurbin(r, a, reflection, kIlbcOrder) != 1) {
      a[0] = 4096;
      std::fill(a + 1, a + 11, 0);
    }
    int16_t chirped[11];
    MorvaIlbcfix_BandwidthExpand(chirped, a, kIlbcSynthesisChirp, 11);
    MorvaIlbcfix_PolyToLsf(lsf + k * 10, chirped);
  }
  memmove(buffer, buffer + len, (300 - len) * sizeof(int16_t));
}

// The Chebyshev sum of a fifth-order half polynomial f (Q10, f[0] = 1024)
// at x = cos(w) (Q15): f0 T5 + f1 T4 + ... + f5 / 2, in Q10 saturated.
int16_t MorvaIlbcfix_ChebyshevValue(int16_t x, const int16_t* f) {
  // Clenshaw's recurrence, in 64 bits so that just the final value needs clamping. With x = 0,
  // f[1] = 100 and f[2..5] = 0, b1 runs 100, -1024, -100, 1024 and the result is 100, as T4(0) =
  // 1.
  int64_t b2 = 1024;                                  // b(k+2)
  int64_t b1 = ((int64_t{2} * x * 1024) >> 15) + f[1];  // b(k+1)
  for (int i = 2; i < 5; ++i) {
    const int64_t b0 = ((int64_t{2} * x * b1) >> 15) - b2 + f[i];
    b2 = b1;
    b1 = b0;
  }
  const int64_t value = ((int64_t{x} * b1) >> 15) - b2 + (f[5] >> 1);
  return static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767));
}

void MorvaIlbcfix_PolyToLsp(int16_t* lsp, const int16_t* a) {
  int16_t f[2][6];
  f[0][0] = f[1][0] = 1024;
  for (int i = 0; i < 5; ++i) {
    // The sum and difference polynomials, brought from Q12 to Q10, are divided by their fixed
    // roots (1 + z^-1) and (1 - z^-1) as they are built, hence the subtracted or added previous
    // coefficient.
    const int32_t sum = (a[i + 1] + a[10 - i]) >> 2;
    const int32_t diff = (a[i + 1] - a[10 - i]) >> 2;
    f[0][i + 1] = static_cast<int16_t>(std::clamp<int32_t>(sum - f[0][i], -32768, 32767));
    f[1][i + 1] = static_cast<int16_t>(std::clamp<int32_t>(diff + f[1][i], -32768, 32767));
  }
  int found = 0;
  int poly = 0;
  int16_t x_high = kIlbcCosGrid[0];
  int16_t y_high = MorvaIlbcfix_ChebyshevValue(x_high, f[poly]);
  for (int j = 1; j < 61 && found < 10;) {
    int16_t x_low = kIlbcCosGrid[j];
    int16_t y_low = MorvaIlbcfix_ChebyshevValue(x_low, f[poly]);
    // An exact zero at x_low counts as a crossing, so a root lying on a grid point is not stepped
    // over.
    if ((y_low < 0) == (y_high < 0) && y_low != 0) {
      x_high = x_low;
      y_high = y_low;
      ++j;
      continue;
    }
    // A sign change between x_low and x_high: bisect four times, then
    // interpolate linearly to the zero crossing.
    int16_t hi = x_high, ylo_hi = y_high;
    for (int b = 0; b < 4; ++b) {
      const int16_t mid = static_cast<int16_t>((x_low + hi) >> 1);
      const int16_t y_mid = MorvaIlbcfix_ChebyshevValue(mid, f[poly]);
      if ((y_mid < 0) == (ylo_hi < 0) && y_mid != 0) {
        hi = mid;
        ylo_hi = y_mid;
      } else {
        x_low = mid;
        y_low = y_mid;
      }
    }
    int32_t root = x_low;
    const int32_t dy = y_low - ylo_hi;
    // Example: x_low = 100, y_low = -30, hi = 116 and ylo_hi = 10 give 100 + (-30 * 16) / -40 =
    // 112. Equal end values would divide by zero, so x_low is kept then.
    if (dy != 0) root = x_low + static_cast<int32_t>(int64_t{y_low} * (hi - x_low) / dy);
    root = std::clamp<int32_t>(root, x_low, hi);
    lsp[found++] = static_cast<int16_t>(root);
    // The roots of the two polynomials alternate, so the search goes on with the other one from
    // this root downwards. j stays put because the next root may lie in the same grid interval.
    poly ^= 1;
    x_high = static_cast<int16_t>(root);
    y_high = MorvaIlbcfix_ChebyshevValue(x_high, f[poly]);
  }
  // A partial set is of no use: with fewer than ten roots the whole vector is replaced.
  if (found < 10) memcpy(lsp, kIlbcDefaultLsp, sizeof(kIlbcDefaultLsp));
}

void MorvaIlbcfix_LspToLsf(int16_t* lsf, const int16_t* lsp, int n) {
  for (int k = 0; k < n; ++k) {
    // Finds the last table entry not below lsp[k], relying on a descending cosine table, and stops
    // at 0 if there is none.
    int i = 63;
    while (i > 0 && kIlbcCos[i] < lsp[k]) --i;
    int32_t interp = ((lsp[k] - kIlbcCos[i]) * kIlbcAcosSlope[i]) >> 11;
    interp = std::clamp<int32_t>(interp, 0, 512);
    // The position is in 1/512 of a table step, 64 steps to pi, and 25736 is pi in Q13. Entry 32
    // with interp 0 gives 12868, pi / 2.
    lsf[k] = static_cast<int16_t>(((i * 512 + interp) * 25736) >> 15);
  }
}

void MorvaIlbcfix_PolyToLsf(int16_t* lsf, const int16_t* a) {
  int16_t lsp[10];
  MorvaIlbcfix_PolyToLsp(lsp, a);
  MorvaIlbcfix_LspToLsf(lsf, lsp, 10);
}

void MorvaIlbcfix_LsfToLsp(int16_t* lsp, const int16_t* lsf, int n) {
  for (int k = 0; k < n; ++k) {
    const int32_t pos = (std::max<int16_t>(lsf[k], 0) * 20861) >> 15;  // 1/256 of an index
    int index = pos >> 8;
    int fraction = pos & 0xFF;
    // An LSF of pi (25736) gives pos 16384 and index 64, past the last segment, so it is held at
    // the end of segment 63.
    if (index > 63) {
      index = 63;
      fraction = 255;
    }
    lsp[k] = static_cast<int16_t>(kIlbcCos[index] + ((fraction * kIlbcCosSlope[index]) >> 12));
  }
}

// f = product over the five LSPs of (1 - 2 lsp z^-1 + z^-2), coefficients
// 0..5 in Q24 (kept in 64 bits: a crowded set can exceed 2^31).
void MorvaIlbcfix_LspSumPoly(const int16_t* lsp, int64_t* f) {
  f[0] = int64_t{1} << 24;
  for (int i = 1; i <= 5; ++i) f[i] = 0;
  int64_t full[11] = {int64_t{1} << 24};
  for (int k = 0; k < 5; ++k) {
    const int64_t b = -2 * int64_t{lsp[2 * k]};  // Q15
    // Runs from the top down because full[i - 1] and full[i - 2] must still be those of the
    // product without this factor.
    for (int i = 2 * k + 2; i >= 1; --i) {
      int64_t v = full[i] + ((b * full[i - 1]) >> 15);
      if (i >= 2) v += full[i - 2];
      full[i] = v;
    }
  }
  // The product is symmetric, so coefficients 0 to 5 determine the rest.
  for (int i = 0; i <= 5; ++i) f[i] = full[i];
}

void MorvaIlbcfix_LsfToPoly(int16_t* a, const int16_t* lsf) {
  int16_t lsp[10];
  MorvaIlbcfix_LsfToLsp(lsp, lsf, 10);
  int16_t even[10], odd[10];
  for (int k = 0; k < 5; ++k) {
    even[2 * k] = lsp[2 * k];
    odd[2 * k] = lsp[2 * k + 1];
  }
  int64_t f1[6], f2[6];
  MorvaIlbcfix_LspSumPoly(even, f1);
  MorvaIlbcfix_LspSumPoly(odd, f2);
  a[0] = 4096;
  for (int i = 1; i <= 5; ++i) {
    // Multiplies the fixed roots back in. p is symmetric and q antisymmetric about the middle, so
    // one pair yields both a[i] and a[11 - i]. The shift by 13 is 12 for Q24 to Q12 and 1 for the
    // halving.
    const int64_t p = f1[i] + f1[i - 1];
    const int64_t q = f2[i] - f2[i - 1];
    a[i] = static_cast<int16_t>(std::clamp<int64_t>((p + q + 4096) >> 13, -32768, 32767));
    a[11 - i] = static_cast<int16_t>(std::clamp<int64_t>((p - q + 4096) >> 13, -32768, 32767));
  }
}

void MorvaIlbcfix_InterpolateVectors(int16_t* out, const int16_t* a, const int16_t* b, int16_t w,
                                     int n) {
  for (int i = 0; i < n; ++i) {
    // w is the Q14 weight of a: with a = 1000, b = 2000 and w = 4096 the result is 1750.
    out[i] = static_cast<int16_t>((a[i] * w + b[i] * (16384 - w) + 8192) >> 14);
  }
}

void MorvaIlbcfix_InterpolateLsfToPoly(int16_t* a, const int16_t* lsf1, const int16_t* lsf2,
                                       int16_t w) {
  int16_t lsf[10];
  MorvaIlbcfix_InterpolateVectors(lsf, lsf1, lsf2, w, 10);
  MorvaIlbcfix_LsfToPoly(a, lsf);
}

bool MorvaIlbcfix_LsfStabilityCheck(int16_t* lsf, int sets) {
  bool changed = false;
  for (int s = 0; s < sets; ++s) {
    int16_t* v = lsf + 10 * s;
    // Pushing v[k] down can narrow its gap to v[k - 1], already visited, so a second pass looks
    // again.
    for (int pass = 0; pass < 2; ++pass) {
      for (int k = 0; k < 9; ++k) {
        if (v[k + 1] - v[k] < kIlbcLsfMinSpacing) {
          if (v[k + 1] < v[k]) {
            v[k + 1] = static_cast<int16_t>(v[k] + kIlbcLsfPush);
          } else {
            // A close pair is spread from both sides: 1000 and 1200 become 840 and 1360. A crossed
            // pair has just its upper value rewritten, 160 above the lower.
            v[k] = static_cast<int16_t>(v[k] - kIlbcLsfPush);
            v[k + 1] = static_cast<int16_t>(v[k + 1] + kIlbcLsfPush);
          }
          changed = true;
        }
        const int16_t clamped = std::clamp(v[k], kIlbcLsfFloor, kIlbcLsfCeiling);
        if (clamped != v[k]) changed = true;
        v[k] = clamped;
      }
    }
  }
  return changed;
}

void MorvaIlbcfix_QuantizeLsf(int16_t* lsf_q, int16_t* index, const int16_t* lsf, int sets) {
  for (int s = 0; s < sets; ++s) {
    const int16_t* codebook = kIlbcLsfCodebook;
    int pos = 0;
    for (int split = 0; split < 3; ++split) {
      const int dim = kIlbcLsfDims[split];
      int best = 0;
      int64_t best_error = INT64_MAX;
      for (int e = 0; e < kIlbcLsfSizes[split]; ++e) {
        int64_t error = 0;
        for (int d = 0; d < dim; ++d) {
          const int32_t diff = lsf[10 * s + pos + d] - codebook[e * dim + d];
          error += int64_t{diff} * diff;
        }
        // The strict comparison keeps the first of equally near entries.
        if (error < best_error) {
          best_error = error;
          best = e;
        }
      }
      index[3 * s + split] = static_cast<int16_t>(best);
      memcpy(lsf_q + 10 * s + pos, codebook + best * dim, dim * sizeof(int16_t));
      codebook += kIlbcLsfSizes[split] * dim;
      pos += dim;
    }
  }
}

void MorvaIlbcfix_DequantizeLsf(int16_t* lsf_q, const int16_t* index, int sets) {
  for (int s = 0; s < sets; ++s) {
    const int16_t* codebook = kIlbcLsfCodebook;
    int pos = 0;
    for (int split = 0; split < 3; ++split) {
      const int dim = kIlbcLsfDims[split];
      // An index outside the table takes the nearest end entry, which keeps the copy within the
      // codebook.
      const int entry = std::clamp<int>(index[3 * s + split], 0, kIlbcLsfSizes[split] - 1);
      memcpy(lsf_q + 10 * s + pos, codebook + entry * dim, dim * sizeof(int16_t));
      codebook += kIlbcLsfSizes[split] * dim;
      pos += dim;
    }
  }
}

// Per-sub-block polynomials from the previous set and this block's set(s).
static void IlbcInterpolateSets(int16_t* out, const int16_t* lsf, const int16_t* previous,
                                const IlbcModeTable& table) {
  if (table.mode == 20) {
    for (int i = 0; i < 4; ++i) {
      MorvaIlbcfix_InterpolateLsfToPoly(out + 11 * i, previous, lsf, kIlbcLsfWeights20ms[i]);
    }
  } else {
    // The first sub-block still blends from the previous block; the other five lie between this
    // block's two sets.
    MorvaIlbcfix_InterpolateLsfToPoly(out, previous, lsf, kIlbcLsfWeights30ms[0]);
    for (int i = 1; i < 6; ++i) {
      MorvaIlbcfix_InterpolateLsfToPoly(out + 11 * i, lsf, lsf + 10, kIlbcLsfWeights30ms[i]);
    }
  }
}

void MorvaIlbcfix_InterpolateLsfEnc(int16_t* synthesis, int16_t* weighting, const int16_t* lsf,
                                    const int16_t* lsf_q, IlbcEncoderState* state) {
  const IlbcModeTable& table = state->table;
  // Synthesis uses the quantised vectors, which the decoder can rebuild; weighting uses the
  // unquantised ones. Both read the previous vectors, so these are replaced last. lsf is read even
  // when weighting is null.
  IlbcInterpolateSets(synthesis, lsf_q, state->lsf_dequantized_previous, table);
  if (weighting != nullptr) {
    int16_t plain[6 * 11];
    IlbcInterpolateSets(plain, lsf, state->lsf_previous, table);
    for (int i = 0; i < table.sub_blocks; ++i) {
      MorvaIlbcfix_BandwidthExpand(weighting + 11 * i, plain + 11 * i, kIlbcWeightingChirp, 11);
    }
  }
  const int last = 10 * (table.lpc_sets - 1);
  memcpy(state->lsf_previous, lsf + last, 10 * sizeof(int16_t));
  memcpy(state->lsf_dequantized_previous, lsf_q + last, 10 * sizeof(int16_t));
}

void MorvaIlbcfix_InterpolateLsfDec(int16_t* synthesis, const int16_t* lsf_q,
                                    int16_t* lsf_previous, const IlbcModeTable& table) {
  IlbcInterpolateSets(synthesis, lsf_q, lsf_previous, table);
  memcpy(lsf_previous, lsf_q + 10 * (table.lpc_sets - 1), 10 * sizeof(int16_t));
}
