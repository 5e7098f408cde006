/*
 * Runs a radix-2 complex FFT in place over interleaved int16 pairs, and also counts normalising
 * shifts for 16-bit values. Callers first put the data in bit-reversed order; the forward and
 * inverse entry points then check the stage count and share one butterfly routine, whose twiddles
 * come from a sine table built on first use. The forward transform halves at each stage, whereas
 * the inverse shifts only as the current peak demands and returns the total shift.
 */
#include <cmath>
#include <cstdint>
#include <mutex>
#include <utility>

#include "morva/audio_processing/spl/signal_processing_library.h"

namespace {

constexpr int kMaxFftStages = 10;
constexpr int kSineTableSize = 1024;

// Entry i is trunc(32767 sin(2 pi i / 1024)); entry j + 256 is the cosine
// of index j. Only entries 0..767 are read.
struct SplSineTable {
  int16_t value[kSineTableSize];
};

const SplSineTable& SineTable() {
  static std::once_flag once;
  static SplSineTable table;
  std::call_once(once, [] {
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < kSineTableSize; ++i) {
      table.value[i] = static_cast<int16_t>(
          std::trunc(32767.0 * std::sin(2.0 * pi * i / kSineTableSize)));
    }
  });
  return table;
}

// One butterfly pass over all stages; |inverse| picks the twiddle sign and
// the per-stage scaling.
int ComplexTransform(int16_t* frfi, int stages, int mode, bool inverse) {
  const int n = 1 << stages;
  const int16_t* sine = SineTable().value;
  int scale = 0;
  for (int l = 1, k = kMaxFftStages - 1; l < n; l <<= 1, --k) {
    int shift = 0;
    int32_t round = 8192;
    if (inverse) {
      // A component of a + w b can grow to about 1 + sqrt(2) = 2.414 times the peak, so the shift
      // is chosen anew for each stage: a peak of 20000 gets one, 30000 gets two.
      const int16_t peak = MorvaSpl_MaxAbsValueW16(frfi, 2 * n);
      if (peak > 13573) {
        ++shift;
        ++scale;
        round <<= 1;
      }
      if (peak > 27146) {
        ++shift;
        ++scale;
        round <<= 1;
      }
    }
    for (int m = 0; m < l; ++m) {
      // l << k is 512 at each stage and m < l, so j stays below 512 and the cosine index below
      // 768.
      const int j = m << k;
      const int32_t wr = sine[j + 256];
      const int32_t wi = inverse ? sine[j] : -sine[j];
      for (int i = m; i < n; i += 2 * l) {
        const int p = i + l;
        int16_t* a = frfi + 2 * i;
        int16_t* b = frfi + 2 * p;
        int32_t tr, ti;
        if (mode == 0) {
          tr = (wr * b[0] - wi * b[1]) >> 15;
          ti = (wr * b[1] + wi * b[0]) >> 15;
          const int32_t qr = a[0], qi = a[1];
          const int s = inverse ? shift : 1;
          b[0] = static_cast<int16_t>((qr - tr) >> s);
          b[1] = static_cast<int16_t>((qi - ti) >> s);
          a[0] = static_cast<int16_t>((qr + tr) >> s);
          a[1] = static_cast<int16_t>((qi + ti) >> s);
        } else {
          tr = (wr * b[0] - wi * b[1] + 1) >> 1;
          ti = (wr * b[1] + wi * b[0] + 1) >> 1;
          // Mode 1 keeps 14 fractional bits until the final shift. Forward with a = 3 and b = 0
          // gives (49152 + 16384) >> 15 = 2, where mode 0 gives 3 >> 1 = 1.
          const int32_t qr = static_cast<int32_t>(a[0]) * 16384;
          const int32_t qi = static_cast<int32_t>(a[1]) * 16384;
          const int32_t r = inverse ? round : 16384;
          const int s = inverse ? shift + 14 : 15;
          b[0] = static_cast<int16_t>((qr - tr + r) >> s);
          b[1] = static_cast<int16_t>((qi - ti + r) >> s);
          a[0] = static_cast<int16_t>((qr + tr + r) >> s);
          a[1] = static_cast<int16_t>((qi + ti + r) >> s);
        }
      }
    }
  }
  return scale;
}

}  // namespace

int16_t MorvaSpl_NormW16(int16_t value) {
  if (value == 0) return 0;
  const int32_t v = value < 0 ? ~value : value;  // 0..32767
  // -1 has complement 0, which no shift raises to 16384, so the loop below would not end.
  if (v == 0) return 15;
  int16_t shifts = 0;
  while ((v << shifts) < 16384) ++shifts;
  return shifts;
}

void MorvaSpl_ComplexBitReverse(int16_t* complex_data, int stages) {
  if (stages < 1 || stages > 30) return;
  const int n = 1 << stages;
  for (int m = 0; m < n; ++m) {
    int reversed = 0;
    for (int bit = 0; bit < stages; ++bit) reversed |= ((m >> bit) & 1) << (stages - 1 - bit);
    // Swapping only upward handles a pair once; a second swap would undo it. With 3 stages, 1
    // trades places with 4 and 2 stays.
    if (reversed > m) {
      std::swap(complex_data[2 * m], complex_data[2 * reversed]);
      std::swap(complex_data[2 * m + 1], complex_data[2 * reversed + 1]);
    }
  }
}

int MorvaSpl_ComplexFFT(int16_t* frfi, int stages, int mode) {
  if (stages < 0 || stages > kMaxFftStages) return -1;
  ComplexTransform(frfi, stages, mode, false);
  return 0;
}

int MorvaSpl_ComplexIFFT(int16_t* frfi, int stages, int mode) {
  if (stages < 0 || stages > kMaxFftStages) return -1;
  return ComplexTransform(frfi, stages, mode, true);
}
