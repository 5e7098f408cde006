#include "morva/audio_codecs/cng/cng.h"

#include <cstdlib>
#include <cstring>

#include "morva/audio_processing/spl/codec_vector_primitives.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

// 1081109975 * 10^(-i / 10), rounded, except entries 3 and 10.
const int32_t kCngLevelThresholds[94] = {
    1081109975, 858756178, 682134279, 541838517, 430397633, 341876992,
    271562548, 215709799, 171344384, 136103682, 108110997, 85875618,
    68213428, 54183852, 43039763, 34187699, 27156255, 21570980,
    17134438, 13610368, 10811100, 8587562, 6821343, 5418385,
    4303976, 3418770, 2715625, 2157098, 1713444, 1361037,
    1081110, 858756, 682134, 541839, 430398, 341877,
    271563, 215710, 171344, 136104, 108111, 85876,
    68213, 54184, 43040, 34188, 27156, 21571,
    17134, 13610, 10811, 8588, 6821, 5418,
    4304, 3419, 2716, 2157, 1713, 1361,
    1081, 859, 682, 542, 430, 342,
    272, 216, 171, 136, 108, 86,
    68, 54, 43, 34, 27, 22,
    17, 14, 11, 9, 7, 5,
    4, 3, 3, 2, 2, 1,
    1, 1, 1, 1,
};

namespace {

constexpr int16_t kCngLagWindow[12] = {32702, 32636, 32570, 32505, 32439, 32374,
                                       32309, 32244, 32179, 32114, 32049, 31985};
constexpr int16_t kCngSeed = 7777;

// (|value| x |gain|) >> 15 with the sign of |value| restored.
int32_t CngLagWeighted(int32_t value, int16_t gain) {
  const int64_t magnitude = value < 0 ? -int64_t{value} : int64_t{value};
  const int64_t weighted = (magnitude * gain) >> 15;
  return static_cast<int32_t>(value < 0 ? -weighted : weighted);
}

}  // namespace

int16_t MorvaCng_CreateEncoder(CngEncoderState** inst) {
  *inst = static_cast<CngEncoderState*>(std::calloc(1, sizeof(CngEncoderState)));
  return *inst ? 0 : -1;
}

int16_t MorvaCng_CreateDecoder(CngDecoderState** inst) {
  *inst = static_cast<CngDecoderState*>(std::calloc(1, sizeof(CngDecoderState)));
  return *inst ? 0 : -1;
}

int16_t MorvaCng_InitEncoder(CngEncoderState* inst, int16_t fs, int16_t interval, int16_t order) {
  std::memset(inst, 0, sizeof(*inst));
  if (order < 1 || order > kCngMaxCoefficients) {
    inst->error_code = kCngErrorTooManyCoefficients;
    return -1;
  }
  if (fs <= 0) {
    inst->error_code = kCngErrorBadFrequency;
    return -1;
  }
  inst->sampling_frequency = fs;
  inst->sid_interval = interval;
  inst->order = order;
  inst->seed = kCngSeed;
  inst->initialised = 1;
  return 0;
}

int16_t MorvaCng_InitDecoder(CngDecoderState* inst) {
  std::memset(inst, 0, sizeof(*inst));
  inst->seed = kCngSeed;
  inst->order = 5;
  inst->initialised = 1;
  return 0;
}

int16_t MorvaCng_Encode(CngEncoderState* inst, const int16_t* speech, int16_t n, uint8_t* sid,
                        int16_t* sid_length, int16_t force) {
  *sid_length = 0;
  if (!inst->initialised) {
    inst->error_code = kCngErrorNotInitialised;
    return -1;
  }
  if (n < 1 || n > kCngMaxSamples) {
    inst->error_code = kCngErrorTooManySamples;
    return -1;
  }
  const int order = inst->order;

  // Energy per sample, from the scaled sum of squares. The left shift is
  // taken in 64 bits: in 32 it overflows for loud blocks of 320 samples or
  // more and the energy would wrap around.
  int scale = 0;
  int64_t energy = MorvaSpl_Energy(speech, n, &scale);
  int divisor = n;
  while (scale > 0) {
    if (scale > 5) {
      energy <<= scale - 5;
      scale = 5;
    } else {
      divisor /= 2;
      --scale;
    }
  }
  // The halvings can take a short block's divisor to 0, which is not
  // divided by.
  const int64_t per_sample = divisor > 0 ? energy / divisor : energy;
  const int32_t block_energy =
      per_sample > INT32_MAX ? INT32_MAX : static_cast<int32_t>(per_sample);

  int16_t block_refl[13] = {};
  int32_t corr[13] = {};
  if (block_energy > 1) {
    // Symmetric Hanning window over the block; an odd block's middle sample
    // gets the peak.
    int16_t window[kCngMaxSamples];
    const int16_t half = static_cast<int16_t>(n / 2);
    MorvaSpl_HanningWindow(window, half);
    for (int k = 0; k < half; ++k) window[n - 1 - k] = window[k];
    if (n & 1) window[half] = 16384;
    int16_t windowed[kCngMaxSamples];
    MorvaSpl_MultiplyVectors(windowed, speech, window, n, 14);

    int16_t corr_scale = 0;
    MorvaSpl_AutoCorrelationScaled(windowed, n, static_cast<int16_t>(order), corr, &corr_scale);
    if (corr[0] == 0) corr[0] = 32767;
    for (int i = 0; i < order; ++i) corr[i] = CngLagWeighted(corr[i], kCngLagWindow[i]);

    int16_t a[13];
    if (MorvaSpl_LevinsonDurbin(corr, a, block_refl, order) == 0) {
      // An unstable analysis gives no SID and changes nothing.
      return 0;
    }
  }

  if (force) {
    std::memcpy(inst->refl, block_refl, sizeof(inst->refl));
    inst->energy = block_energy;
  } else {
    for (int i = 0; i < order; ++i) {
      inst->refl[i] = static_cast<int16_t>(((19661 * inst->refl[i]) >> 15) +
                                           ((13107 * block_refl[i]) >> 15));
    }
    inst->energy = (inst->energy >> 2) + (inst->energy >> 1) + (block_energy >> 2);
  }
  if (inst->energy < 1) inst->energy = 1;
  std::memcpy(inst->corr, corr, sizeof(inst->corr));

  const int elapsed = n * 1000 / inst->sampling_frequency;
  if (inst->since_sid >= inst->sid_interval || force) {
    int level = 1;
    while (level <= 92 && inst->energy <= kCngLevelThresholds[level]) ++level;
    sid[0] = static_cast<uint8_t>(level <= 92 ? level : 94);
    for (int i = 0; i < order; ++i) {
      // Q15 to the byte's Q7, limited so that the byte reads back with the
      // same sign.
      int q = (inst->refl[i] + 128) >> 8;
      if (q > 127) q = 127;
      const int lowest = order == kCngMaxCoefficients ? -128 : -127;
      if (q < lowest) q = lowest;
      sid[i + 1] = static_cast<uint8_t>(order == kCngMaxCoefficients ? q : q + 127);
    }
    *sid_length = static_cast<int16_t>(order + 1);
    inst->since_sid = 0;
  }
  const int since = inst->since_sid + elapsed;
  inst->since_sid = static_cast<int16_t>(since > INT16_MAX ? INT16_MAX : since);
  return *sid_length;
}

int16_t MorvaCng_UpdateSid(CngDecoderState* inst, const uint8_t* sid, int16_t length) {
  if (!inst->initialised) {
    inst->error_code = kCngErrorDecoderNotInitialised;
    return -1;
  }
  if (length < 1) return 0;
  const int order = length < kCngMaxSidBytes + 1 ? length - 1 : kCngMaxCoefficients;
  const int level = sid[0] < 93 ? sid[0] : 93;
  const int32_t e = kCngLevelThresholds[level];
  inst->target_energy = (e >> 1) + (e >> 3);
  for (int i = 0; i < kCngMaxCoefficients; ++i) {
    int32_t k = 0;
    if (i < order) {
      // Twelve coefficients are signed bytes; fewer are offset by 127.
      k = order == kCngMaxCoefficients ? static_cast<int8_t>(sid[i + 1]) * 256 : (sid[i + 1] - 127) * 256;
    }
    inst->target_refl[i] = static_cast<int16_t>(k > 32767 ? 32767 : k);
  }
  inst->order = static_cast<int16_t>(order);
  return 0;
}

int16_t MorvaCng_Generate(CngDecoderState* inst, int16_t* out, int16_t length, int16_t new_period) {
  if (!inst->initialised) {
    inst->error_code = kCngErrorDecoderNotInitialised;
    return -1;
  }
  if (length > kCngMaxSamples) {
    inst->error_code = kCngErrorTooManySamples;
    return -1;
  }
  if (length <= 0) return 0;
  // Smoothing toward the target (Q15): faster at the start of a period,
  // which also takes the target's gain at once.
  int32_t keep = 26214;
  int32_t take = 6553;
  if (new_period) {
    keep = 19661;
    take = 13107;
    inst->energy = inst->target_energy;
  }
  inst->energy = (inst->target_energy >> 1) + (inst->energy >> 1);
  for (int i = 0; i < kCngMaxCoefficients; ++i) {
    inst->refl[i] = static_cast<int16_t>((keep * inst->refl[i] + take * inst->target_refl[i]) >> 15);
  }
  int16_t lpc[kCngMaxCoefficients + 1];
  MorvaSpl_ReflCoefToLpcRounded(inst->refl, kCngMaxCoefficients, lpc);

  // The filter raises white noise's energy by 1 / prod(1 - k^2): the
  // excitation is scaled down by the square root of that product (Q7 here)
  // and up by the square root of the energy, so that the noise has the
  // SID's level.
  int32_t product = 32767;
  for (int i = 0; i < kCngMaxCoefficients; ++i) {
    const int32_t k2 = (inst->refl[i] * inst->refl[i]) >> 15;
    product = (product * (32767 - k2)) >> 15;
  }
  const int32_t root = (MorvaSpl_Sqrt(product << 15) + 128) >> 8;
  const int64_t gain = int64_t{root} * 96 * MorvaSpl_Sqrt(inst->energy) / 4096;
  inst->scale = static_cast<int16_t>(gain > 32767 ? 32767 : gain);
  inst->target_scale = inst->scale;

  int16_t excitation[kCngMaxSamples];
  for (int i = 0; i < length; ++i) excitation[i] = static_cast<int16_t>(MorvaSpl_RandN(&inst->seed) / 2);
  MorvaSpl_ScaleVectorSaturated(excitation, excitation, inst->scale, length, 13);
  int16_t low[kCngMaxSamples];
  MorvaSpl_FilterAR(lpc, kCngMaxCoefficients + 1, excitation, length, inst->filter_high,
                    kCngMaxCoefficients, inst->filter_low, kCngMaxCoefficients, out, low, length);
  return 0;
}

int16_t MorvaCng_GetErrorCodeDec(const CngDecoderState* inst) { return inst->error_code; }
