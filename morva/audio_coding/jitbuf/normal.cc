#include "morva/audio_coding/jitbuf/normal.h"

#include <algorithm>
#include <cstring>

#include "morva/audio_codecs/cng/cng.h"
#include "morva/audio_coding/jitbuf/dsp_helpers.h"
#include "morva/audio_coding/jitbuf/expand.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

namespace {

// The first 8 m decoded samples fade in from |from|: one millisecond.
void NormalCrossFadeFrom(const int16_t* from, int from_length, int16_t* decoded, int length, int m) {
  const int t = 4 / m;
  const int n = std::min({8 * m, length, from_length});
  for (int i = 0; i < n; ++i) {
    const int32_t w = t * (i + 1);
    decoded[i] = static_cast<int16_t>((from[i] * (32 - w) + decoded[i] * w + 8) >> 5);
  }
}

// Multiplies the samples by the fade factor, which rises by |step| (Q14)
// per sample up to 1.0.
void NormalFadeIn(int16_t* decoded, int length, int16_t* fade, int step) {
  int32_t f = *fade;
  for (int i = 0; i < length; ++i) {
    decoded[i] = static_cast<int16_t>((decoded[i] * f + 8192) >> 14);
    f = std::min(f + step, 16384);
  }
  *fade = static_cast<int16_t>(f);
}

// Room for the concealment signal a merge aligns the new speech with. The
// design fills it to 202 m samples only, but then lets the best lag grow by
// whole expand blocks past that, and the cross-fade would read beyond what
// was filled. It is filled to this room instead (the block repeated), and
// the lag is held so that the lag and the cross-fade stay within it and the
// output within its buffer.
constexpr int kMergeRoom = 2400;
constexpr int kMergeMaxUnplayed = 840;
constexpr int kMergeLags = 60;

}  // namespace

int MorvaJitBuf_Normal(MorvaJitBuf_DspInst* inst, int16_t* decoded, int length, int16_t* out,
                       int* out_length) {
  *out_length = 0;
  if (length < 0) return -1;
  const int previous = inst->mode;
  inst->mode = kJitBufModeNormal;
  if (length == 0) return 0;
  const int m = inst->fs_mult;
  MorvaJitBuf_ExpandState* e = &inst->expand;

  if (previous == kJitBufModeExpand || previous == kJitBufModeFadeToBgn) {
    // The concealment that would have followed, to fade from.
    int16_t block[kJitBufExpandNoise];
    int16_t block_length = 0;
    e->lag_index = -1;
    e->lag_direction = 1;
    e->from_normal_or_merge = 1;
    const int expanded = MorvaJitBuf_Expand(inst, block, &block_length, previous == kJitBufModeFadeToBgn);
    e->from_normal_or_merge = 0;
    inst->mode = kJitBufModeNormal;
    if (expanded < 0) return expanded;
    e->consecutive = 0;
    inst->fade_factor = previous == kJitBufModeFadeToBgn
                            ? 0
                            : static_cast<int16_t>((int32_t{inst->fade_factor} * e->fade_factor) >> 14);
    // Speech louder than the background starts at the background's level.
    const int n = std::min(64 * m, length);
    const int64_t energy = MorvaJitBuf_Dot64(decoded, decoded, n) / n;
    int32_t g = 16384;
    if (energy > 0 && energy > inst->bgn.energy) g = MorvaJitBuf_SqrtRatio(inst->bgn.energy, energy, 14);
    if (inst->fade_factor < g) inst->fade_factor = static_cast<int16_t>(std::min(g, 16384));
    NormalFadeIn(decoded, length, &inst->fade_factor, 64 / m);
    NormalCrossFadeFrom(block, block_length, decoded, length, m);
  } else if (previous == kJitBufModeRfc3389Cng) {
    inst->fade_factor = 16384;
    int16_t noise[32];
    if (inst->cng == nullptr) {
      std::memcpy(noise, decoded, sizeof(int16_t) * static_cast<size_t>(std::min(32, length)));
    } else if (MorvaCng_Generate(inst->cng, noise, 32, 0) < 0) {
      std::memset(noise, 0, sizeof(noise));
    }
    NormalCrossFadeFrom(noise, std::min(32, length), decoded, length, m);
  } else if (inst->fade_factor < 16384) {
    NormalFadeIn(decoded, length, &inst->fade_factor, 64 / m);
  }
  std::memcpy(out, decoded, sizeof(int16_t) * static_cast<size_t>(length));
  *out_length = length;
  return length;
}

int MorvaJitBuf_Merge(MorvaJitBuf_DspInst* inst, int16_t* decoded, int length, int16_t* out,
                      int* out_length) {
  *out_length = 0;
  MorvaJitBuf_MasterSlaveInfo* ms = inst->ms_info;
  if (ms == nullptr) return -kJitBufMasterSlaveError;
  if (length < 0) return -1;
  MorvaJitBuf_ExpandState* e = &inst->expand;
  const int m = inst->fs_mult;
  const int overlap = inst->overlap;
  const int spc = inst->samples_per_call;
  const int end = inst->end_position;
  int16_t* history = inst->history;

  int d = end - inst->play_position;
  if (d >= kMergeMaxUnplayed) {
    std::memmove(history + end - kMergeMaxUnplayed, history + inst->play_position,
                 sizeof(int16_t) * kMergeMaxUnplayed);
    inst->play_position = end - kMergeMaxUnplayed;
    d = kMergeMaxUnplayed;
  }

  int16_t block[kJitBufExpandNoise];
  int16_t block_length = 0;
  e->lag_index = -1;
  e->lag_direction = 1;
  e->from_normal_or_merge = 1;
  const int expanded = MorvaJitBuf_Expand(inst, block, &block_length, 0);
  e->from_normal_or_merge = 0;
  if (expanded < 0) return expanded;
  const int block_samples = std::max<int>(block_length, 1);

  // The concealment signal: the unplayed history, the block, then the
  // block again and again.
  int16_t x[kMergeRoom];
  std::memcpy(x, history + inst->play_position, sizeof(int16_t) * static_cast<size_t>(d));
  int filled = d;
  const int first = std::min(block_samples, kMergeMaxUnplayed - d);
  std::memcpy(x + filled, block, sizeof(int16_t) * static_cast<size_t>(first));
  filled += first;
  for (int j = 0; filled < kMergeRoom; ++filled, ++j) x[filled] = block[j % block_samples];

  // The new speech starts no louder than the concealment.
  inst->fade_factor = static_cast<int16_t>((int32_t{inst->fade_factor} * e->fade_factor) >> 14);
  const int n = std::min(length, 64 * m);
  const int64_t concealed_energy = MorvaJitBuf_Dot64(x, x, n);
  const int64_t decoded_energy = MorvaJitBuf_Dot64(decoded, decoded, n);
  const int32_t level = concealed_energy < decoded_energy
                            ? MorvaJitBuf_SqrtRatio(concealed_energy, decoded_energy, 14)
                            : 16384;
  if (inst->fade_factor < level) inst->fade_factor = static_cast<int16_t>(std::min(level, 16384));

  // Where the new speech matches the concealment best, at 4 kHz.
  int best;
  if (ms->role == kJitBufRoleSlave) {
    best = ms->best_lag;
  } else {
    const int taps = m == 1 ? 3 : (m == 2 ? 5 : 7);
    const int factor = 2 * m;
    int16_t x4[100] = {};
    MorvaJitBuf_DownSampleTo4kHz(x, 202 * m, inst->fs, x4, 100, 0);
    int16_t decoded4[40] = {};
    const int decoded4_length = length >= taps ? std::min(40, (length - taps) / factor + 1) : 0;
    if (decoded4_length > 0) {
      MorvaJitBuf_DownSampleTo4kHz(decoded, length, inst->fs, decoded4, decoded4_length, 0);
    }
    const int lags = std::min(e->max_lag / (2 * m) + 1, kMergeLags);
    const int32_t peaks = int32_t{MorvaSpl_MaxAbsValueW16(x4, 100)} * MorvaSpl_MaxAbsValueW16(decoded4, 40);
    const int shift = peaks >= 26843547 ? 3 : 0;
    int32_t correlation[kMergeLags] = {};
    for (int k = 0; k < lags; ++k) {
      int32_t sum = 0;
      for (int i = 0; i < 40; ++i) sum += (int32_t{decoded4[i]} * x4[i + k]) >> shift;
      correlation[k] = sum;
    }
    int16_t scaled[kMergeLags];
    MorvaJitBuf_ScaleTo14Bits(correlation, scaled, kMergeLags);
    const int min_lag = std::max(0, std::max(overlap + spc, d) - length);
    const int start = min_lag / (2 * m);
    int16_t position = 0;
    int16_t value = 0;
    if (start < kMergeLags) {
      MorvaJitBuf_PeakDetection(scaled + start, static_cast<int16_t>(kMergeLags - start), 1,
                                static_cast<int16_t>(m), &position, &value);
    }
    best = position + min_lag;
    if (ms->role == kJitBufRoleMaster) ms->best_lag = static_cast<int16_t>(best);
  }
  best = std::clamp(best, 0, kMergeRoom - 60 * 4);
  while ((length + best < overlap + spc || length + best < d) && best + block_samples <= kMergeRoom - 60 * 4) {
    best += block_samples;
  }
  best = std::min(best, kJitBufProcessedRoom + d - length);

  const int merge_length = std::max(0, std::min({60 * m, 202 * m - best, length}));
  if (inst->fade_factor < 16384) {
    MorvaJitBuf_UnmuteSignal(decoded, &inst->fade_factor, decoded, static_cast<int16_t>(4194 / m), length);
  }
  int16_t merged[kJitBufProcessedRoom + kMergeMaxUnplayed];
  std::memcpy(merged, x, sizeof(int16_t) * static_cast<size_t>(best));
  const int32_t step = 16384 / (merge_length + 1);
  int32_t w = 16384 - step;
  for (int i = 0; i < merge_length; ++i) {
    merged[best + i] = static_cast<int16_t>((x[best + i] * w + decoded[i] * (16384 - w) + 8192) >> 14);
    w -= step;
  }
  std::memcpy(merged + best + merge_length, decoded + merge_length,
              sizeof(int16_t) * static_cast<size_t>(length - merge_length));

  const int total = best + length;
  const int kept = std::min(d, total);
  std::memcpy(history + inst->play_position, merged, sizeof(int16_t) * static_cast<size_t>(kept));
  *out_length = total - kept;
  std::memcpy(out, merged + kept, sizeof(int16_t) * static_cast<size_t>(*out_length));

  inst->mode = kJitBufModeMerge;
  e->consecutive = 0;
  // The output is longer than the decoded packet by best - d samples, which
  // the design adds to the expand statistics as they are. When the unplayed
  // history is longer than the lag, that is negative: the merge then played
  // less than it decoded and concealed nothing, and a negative count would
  // take other calls' concealment off the expand rate. Only a lengthening
  // counts.
  const int grown = std::max(0, best - d);
  inst->stats.expand_samples += grown;
  if (e->fade_factor != 0) {
    inst->stats.expanded_speech_samples += grown;
  } else {
    inst->stats.expanded_noise_samples += grown;
  }
  return 0;
}
