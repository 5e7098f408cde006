#include "morva/audio_coding/jitbuf/time_stretch.h"

#include <algorithm>
#include <cstring>

#include "morva/audio_coding/jitbuf/dsp_helpers.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

namespace {

constexpr int kStretchDownsampled = 110;
constexpr int kStretchLags = 50;
constexpr int32_t kStretchDefaultNoise = 75000;
constexpr int16_t kStretchCorrelationThreshold = 14747;  // 0.9 in Q14

enum StretchVerdict { kStretchRefused, kStretchPeriodic, kStretchQuiet };

// The period (at full rate, from 2.5 ms) among the first |lags| 4 kHz lags
// and whether the signal may be stretched by it at the analysis point;
// -1 when the signal cannot be analysed.
int StretchAnalyse(MorvaJitBuf_DspInst* inst, const int16_t* in, int length, int lags, int16_t* period) {
  const int m = inst->fs_mult;
  const int32_t peak = MorvaSpl_MaxAbsValueW16(in, length);
  int16_t x[kStretchDownsampled];
  if (MorvaJitBuf_DownSampleTo4kHz(in, length, inst->fs, x, kStretchDownsampled, 1) != 0) return -1;
  const int norm = MorvaSpl_NormW32(peak * peak);
  const int shift = norm < 7 ? 6 - norm : 0;
  int32_t correlation[kStretchLags];
  for (int k = 0; k < kStretchLags; ++k) {
    int32_t sum = 0;
    for (int i = 0; i < 50; ++i) sum += (int32_t{x[60 + i]} * x[50 + i - k]) >> shift;
    correlation[k] = sum;
  }
  int16_t scaled[kStretchLags];
  MorvaJitBuf_ScaleTo14Bits(correlation, scaled, kStretchLags);
  int16_t position = 0;
  int16_t value = 0;
  MorvaJitBuf_PeakDetection(scaled, static_cast<int16_t>(lags), 1, static_cast<int16_t>(m), &position, &value);
  const int t = position + 20 * m;
  *period = static_cast<int16_t>(t);
  if (inst->ms_info->role == kJitBufRoleMaster) inst->ms_info->best_lag = *period;

  // The two periods around the analysis point: quiet, or alike enough.
  const int16_t* at = in + 120 * m;
  const int64_t e1 = MorvaJitBuf_Dot64(at - t, at - t, t);
  const int64_t e2 = MorvaJitBuf_Dot64(at, at, t);
  const int64_t cross = MorvaJitBuf_Dot64(at - t, at, t);
  const int64_t noise = inst->bgn.valid ? inst->bgn.energy : kStretchDefaultNoise;
  if ((e1 + e2) / 16 <= t * noise) return kStretchQuiet;
  return MorvaJitBuf_NormalisedCorrelationQ14(cross, e1, e2) >= kStretchCorrelationThreshold ? kStretchPeriodic
                                                                                             : kStretchRefused;
}

// The verdict on stretching |in| (-1 when it cannot be analysed): a slave
// takes its master's period unless the master refused with |refusal|.
int StretchDecide(MorvaJitBuf_DspInst* inst, const int16_t* in, int length, int lags, int32_t refusal,
                  int16_t* period) {
  const MorvaJitBuf_MasterSlaveInfo* ms = inst->ms_info;
  if (ms->role != kJitBufRoleSlave) return StretchAnalyse(inst, in, length, lags, period);
  *period = ms->best_lag;
  const bool usable = ms->extra_info != refusal && *period >= 1 && *period <= 120 * inst->fs_mult;
  return usable ? kStretchPeriodic : kStretchRefused;
}

// The output is the input, with the failed stretch's |mode|; a master tells
// its slave with |refusal|. -1000 for a signal that could not be analysed,
// else 0.
int StretchRefuse(MorvaJitBuf_DspInst* inst, int verdict, const int16_t* in, int length, int16_t* out,
                  int* out_length, int16_t mode, int32_t refusal) {
  inst->mode = mode;
  if (verdict == kStretchRefused && inst->ms_info->role == kJitBufRoleMaster) inst->ms_info->extra_info = refusal;
  std::memmove(out, in, sizeof(int16_t) * static_cast<size_t>(length));
  *out_length = length;
  return verdict < 0 ? -kJitBufUnknownError : 0;
}

}  // namespace

int MorvaJitBuf_Accelerate(MorvaJitBuf_DspInst* inst, const int16_t* in, int length, int16_t* out,
                           int* out_length) {
  if (inst->ms_info == nullptr) return -kJitBufMasterSlaveError;
  const int m = inst->fs_mult;
  inst->expand.consecutive = 0;
  int16_t period = 0;
  const int verdict = length < 239 * m
                          ? -1
                          : StretchDecide(inst, in, length, kStretchLags, kJitBufExtraAccelerateFailed, &period);
  if (verdict < 0 || verdict == kStretchRefused) {
    return StretchRefuse(inst, verdict, in, length, out, out_length, kJitBufModeUnsuccessAccelerate,
                         kJitBufExtraAccelerateFailed);
  }
  // One period less: the period before the analysis point fades into the
  // one after it.
  const int a = 120 * m;
  const int t = period;
  const int32_t step = 16384 / (t + 1);
  int32_t w = 16384 - step;
  std::memmove(out, in, sizeof(int16_t) * static_cast<size_t>(a - t));
  for (int i = 0; i < t; ++i) {
    out[a - t + i] = static_cast<int16_t>((in[a - t + i] * w + in[a + i] * (16384 - w) + 8192) >> 14);
    w -= step;
  }
  std::memmove(out + a, in + a + t, sizeof(int16_t) * static_cast<size_t>(length - a - t));
  *out_length = length - t;
  inst->mode = verdict == kStretchQuiet ? kJitBufModeLowEnergyAccelerate : kJitBufModeSuccessAccelerate;
  inst->stats.accelerate_samples += t;
  return 0;
}

int MorvaJitBuf_PreEmptiveExpand(MorvaJitBuf_DspInst* inst, const int16_t* in, int length,
                                 int already_played, int16_t* out, int* out_length) {
  if (inst->ms_info == nullptr) return -kJitBufMasterSlaveError;
  const int m = inst->fs_mult;
  inst->expand.consecutive = 0;
  const int lags = std::min((2400 - length) / (2 * m) - 10, kStretchLags);
  int16_t period = 0;
  int verdict = length < 239 * m || already_played >= length - inst->overlap || lags < 1
                    ? -1
                    : StretchDecide(inst, in, length, lags, kJitBufExtraPreemptiveFailed, &period);
  // The period goes in after what was heard: it must fit before the end.
  const int start = std::max(120 * m, already_played);
  if (verdict > kStretchRefused && start + period > length) verdict = kStretchRefused;
  if (verdict < 0 || verdict == kStretchRefused) {
    return StretchRefuse(inst, verdict, in, length, out, out_length, kJitBufModeUnsuccessPreemptive,
                         kJitBufExtraPreemptiveFailed);
  }
  // One period more, after what has been heard: the signal from the start
  // point fades into the period before it, which then plays again.
  const int t = period;
  const int32_t step = 16384 / (t + 1);
  int32_t w = 16384 - step;
  std::memmove(out, in, sizeof(int16_t) * static_cast<size_t>(start));
  for (int i = 0; i < t; ++i) {
    out[start + i] = static_cast<int16_t>((in[start + i] * w + in[start - t + i] * (16384 - w) + 8192) >> 14);
    w -= step;
  }
  std::memmove(out + start + t, in + start, sizeof(int16_t) * static_cast<size_t>(length - start));
  *out_length = length + t;
  inst->mode = verdict == kStretchQuiet ? kJitBufModeLowEnergyPreemptive : kJitBufModeSuccessPreemptive;
  inst->stats.preemptive_samples += t;
  return 0;
}
