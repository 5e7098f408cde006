#include "morva/audio_coding/jitbuf/background_noise.h"

#include <algorithm>
#include <cstring>

#include "morva/audio_codecs/cng/cng.h"
#include "morva/audio_coding/jitbuf/dsp_helpers.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"
#include "morva/audio_processing/spl/codec_vector_primitives.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

namespace {

constexpr int kBgnBlock = 256;     // samples analysed
constexpr int kBgnResidual = 64;   // samples inverse-filtered
constexpr int kBgnThresholdGrowth = 229;  // / 65536 per call

// The threshold times 1 + 229 / 65536, with the fraction of its low half
// carried from call to call.
void BgnRaiseThreshold(MorvaJitBuf_BgnState* bgn) {
  const int64_t high = bgn->threshold >> 16;
  const int64_t fraction = bgn->threshold_fraction + int64_t{bgn->threshold & 0xFFFF} * kBgnThresholdGrowth;
  const int64_t raised = bgn->threshold + high * kBgnThresholdGrowth + (fraction >> 16);
  bgn->threshold = static_cast<int32_t>(std::min<int64_t>(raised, INT32_MAX));
  bgn->threshold_fraction = static_cast<int32_t>(fraction & 0xFFFF);
}

}  // namespace

void MorvaJitBuf_BGNUpdate(MorvaJitBuf_DspInst* inst) {
  const MorvaJitBuf_PostDecodeVad& vad = inst->vad;
  if (vad.active && vad.decision == 1) return;
  MorvaJitBuf_BgnState* bgn = &inst->bgn;
  const int16_t* block = inst->history + inst->end_position - kBgnBlock;

  // Autocorrelation of the block alone for lags 0..8, each product shifted
  // so that the sum stays within 32 bits.
  const int32_t peak = MorvaSpl_MaxAbsValueW16(block, kBgnBlock);
  const int shift = std::max(0, 8 - MorvaSpl_NormW32(peak * peak));
  int32_t r[kJitBufBgnOrder + 1];
  for (int lag = 0; lag <= kJitBufBgnOrder; ++lag) {
    int64_t sum = 0;
    for (int i = lag; i < kBgnBlock; ++i) sum += (int32_t{block[i]} * block[i - lag]) >> shift;
    r[lag] = static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
  }
  const int32_t energy = r[0] >> (8 - shift);  // per sample

  if (energy >= bgn->threshold && !vad.active) {
    // Too loud for noise: the threshold creeps up and follows the loudest
    // recent block from far below.
    BgnRaiseThreshold(bgn);
    bgn->max_energy -= bgn->max_energy >> 10;
    if (energy > bgn->max_energy) bgn->max_energy = energy;
    bgn->threshold = std::max(bgn->threshold, (bgn->max_energy + (1 << 19)) >> 20);
    return;
  }
  if (r[0] <= 0) return;
  if (energy < bgn->threshold) {
    bgn->threshold = std::max(energy, 1);
    bgn->threshold_fraction = 0;
  }
  int16_t lpc[kJitBufBgnOrder + 1];
  int16_t reflection[kJitBufBgnOrder];
  if (MorvaSpl_LevinsonDurbin(r, lpc, reflection, kJitBufBgnOrder) != 1) return;

  int16_t residual[kBgnResidual];
  MorvaSpl_FirFilterQ12(inst->history + inst->end_position - kBgnResidual, residual, lpc,
                        kJitBufBgnOrder + 1, kBgnResidual);
  const int64_t residual_energy = MorvaJitBuf_Dot64(residual, residual, kBgnResidual);
  // A prediction gain above 13 dB is too predictable for noise: a tone or a
  // vowel.
  if (residual_energy * 20 < int64_t{energy} * kBgnResidual || energy <= 0) return;

  std::memcpy(bgn->filter, lpc, sizeof(bgn->filter));
  std::memcpy(bgn->filter_state, inst->history + inst->end_position - kJitBufBgnOrder,
              sizeof(bgn->filter_state));
  bgn->energy = std::max(energy, 1);
  bgn->threshold = bgn->energy;
  bgn->threshold_fraction = 0;
  int16_t norm_shift = 0;
  const int32_t normalised = MorvaJitBuf_NormaliseEven(residual_energy, &norm_shift);
  // Table noise (deviation about 2^13) times the scale, shifted down, has
  // the residual's level: sqrt(R / 64).
  bgn->scale = static_cast<int16_t>(MorvaSpl_SqrtFloor(normalised));
  bgn->scale_shift = static_cast<int16_t>((norm_shift + 6) / 2 + 13);
  bgn->valid = 1;
}

int MorvaJitBuf_Cng(MorvaJitBuf_DspInst* inst, int16_t* out, int length) {
  if (inst->fs != 8000 && inst->fs != 16000 && inst->fs != 32000) return -kJitBufUnknownError;
  if (length <= 0) return 0;
  if (inst->cng == nullptr) {
    std::memset(out, 0, sizeof(int16_t) * static_cast<size_t>(length));
    return 0;
  }
  if (inst->mode == kJitBufModeRfc3389Cng) {
    if (MorvaCng_Generate(inst->cng, out, static_cast<int16_t>(length), 0) < 0) {
      std::memset(out, 0, sizeof(int16_t) * static_cast<size_t>(length));
      return -MorvaCng_GetErrorCodeDec(inst->cng);
    }
    return 0;
  }
  // A new period of comfort noise: its first overlap samples fade the end
  // of the history out.
  const int overlap = inst->overlap;
  int16_t noise[kCngMaxSamples];
  if (length + overlap > kCngMaxSamples ||
      MorvaCng_Generate(inst->cng, noise, static_cast<int16_t>(length + overlap), 1) < 0) {
    std::memset(out, 0, sizeof(int16_t) * static_cast<size_t>(length));
    return length + overlap > kCngMaxSamples ? -kCngErrorTooManySamples
                                             : -MorvaCng_GetErrorCodeDec(inst->cng);
  }
  MorvaJitBuf_OverlapCrossFade(inst->history + inst->end_position, noise, overlap);
  std::memcpy(out, noise + overlap, sizeof(int16_t) * static_cast<size_t>(length));
  return 0;
}
