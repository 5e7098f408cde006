/*
 * Turns 10 ms blocks into lower-band packets and packets back into samples. The encoder gathers a
 * frame, writes pitch, LPC shapes, LPC gains and spectrum in that order, and repeats the last two
 * at a smaller scale while the packet is over budget. The decoder must read in the same order,
 * because each value is found only after those before it. Filter states, the open stream and the
 * frame counter live in the encoder and decoder structs, so these must be initialised first and
 * then used for one stream of consecutive frames.
 */
#include "morva/audio_codecs/isac/lowerband.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "morva/audio_codecs/isac/lattice.h"
#include "morva/audio_codecs/isac/lpccoding.h"
#include "morva/audio_codecs/isac/pitchcoding.h"
#include "morva/audio_codecs/isac/ratemodel.h"
#include "morva/audio_codecs/isac/spectrumcoding.h"
#include "morva/audio_codecs/isac/transform.h"

namespace {

// How often a frame may be scaled down and coded again before the encoder gives up.
constexpr int kRateControlRounds = 5;

// Ends a frame that failed: the second frame of a 60 ms packet starts over.
int LowerBandFail(IsacLowerBandEncoder* e, int rc) {
  // With the counter back at 0, the next full frame resets the stream and writes a new packet
  // header.
  if (e->frame_number == 1) e->frame_number = 0;
  return rc;
}

}  // namespace

void MorvaIsac_InitMasking(IsacMaskingState* state) {
  MorvaIsac_InitMaskingState(state);
  MorvaIsac_TransformTables();
}

void MorvaIsac_InitPreFilterbank(IsacAnalysisFilterbankState* state) { *state = {}; }

void MorvaIsac_InitPostFilterbank(IsacSynthesisFilterbankState* state) { *state = {}; }

void MorvaIsac_InitPitchFilter(IsacPitchFilterState* state) {
  *state = {};
  state->previous_lag = 50.0;
}

void MorvaIsac_InitLowerBandEncoder(IsacLowerBandEncoder* e, int16_t new_frame_length) {
  MorvaIsac_ResetBitstream(&e->stream);
  MorvaIsac_InitMasking(&e->masking);
  MorvaIsac_InitPreFilterbank(&e->analysis);
  MorvaIsac_InitPitchFilter(&e->prefilter);
  MorvaIsac_InitPitchAnalysis(&e->pitch_analysis);
  e->stored = {};
  std::memset(e->buffer, 0, sizeof(e->buffer));
  e->buffer_index = 0;
  e->frame_number = 0;
  // Holds until the first block, when MorvaIsac_EncodeLb takes over new_frame_length.
  e->current_frame_length = 0;
  e->new_frame_length = new_frame_length;
  e->bottleneck = 32000.0;
  e->quality = 0.0;
  e->payload_limit_30 = 200;
  e->payload_limit_60 = 400;
  e->enforce_frame_size = 0;
  e->last_bandwidth_index = -1;
}

void MorvaIsac_InitLowerBandDecoder(IsacLowerBandDecoder* d) {
  MorvaIsac_ResetBitstream(&d->stream);
  MorvaIsac_InitMasking(&d->masking);
  MorvaIsac_InitPostFilterbank(&d->synthesis);
  MorvaIsac_InitPitchFilter(&d->postfilter);
}

int MorvaIsac_EncodeLb(const float* samples, IsacLowerBandEncoder* e, int coding_mode,
                       int16_t bandwidth_index) {
  // Also runs at the start of a packet's second frame, so new_frame_length must not change between
  // the two frames; two_frames would otherwise switch in the middle of a packet.
  if (e->buffer_index == 0) e->current_frame_length = e->new_frame_length;
  const bool two_frames = e->current_frame_length == 960;
  std::memcpy(e->buffer + e->buffer_index, samples, 160 * sizeof(float));
  if (e->buffer_index + 160 != kIsacFrameSamples) {
    e->buffer_index += 160;
    return 0;
  }
  e->buffer_index = 0;

  // The header is written once per packet; a second frame continues in the same stream with the
  // quality set here.
  if (!two_frames || e->frame_number == 0) {
    MorvaIsac_ResetBitstream(&e->stream);
    // The length chosen here counts from the next packet, as current_frame_length is already fixed
    // for this one. For 60 ms packets the choice has to wait until the second frame is done.
    if (coding_mode == 0 && !two_frames && !e->enforce_frame_size) {
      e->new_frame_length =
          int16_t(MorvaIsac_GetNewFrameLength(e->bottleneck, e->current_frame_length));
    }
    e->quality = MorvaIsac_GetSnr(e->bottleneck, e->current_frame_length);
    int rc = MorvaIsac_EncodeFrameLen(e->current_frame_length, &e->stream);
    if (rc < 0) return rc;
    e->last_bandwidth_index = bandwidth_index;
    e->stored.frame_length = e->current_frame_length;
    rc = MorvaIsac_EncodeSendBW(bandwidth_index, &e->stream);
    if (rc < 0) return rc;
  }

  float low[240], high[240];
  double low_lookahead[240], high_lookahead[240];
  MorvaIsac_AnalysisFilterbank(e->buffer, low, high, low_lookahead, high_lookahead, &e->analysis);
  double pitch_out[kIsacPitchLookaheadSamples], lags[4], gains[4];
  MorvaIsac_PitchAnalysis(low_lookahead, pitch_out, &e->pitch_analysis, lags, gains);
  int16_t gains_q12[4];
  // Q12: a gain of 0.5 becomes 2048.
  for (int k = 0; k < 4; ++k) gains_q12[k] = int16_t(gains[k] * 4096);

  const int slot = two_frames && e->frame_number == 1 ? 1 : 0;
  e->stored.start_index = slot;
  MorvaIsac_EncodePitchGain(gains_q12, &e->stream, &e->stored);
  MorvaIsac_EncodePitchLag(lags, gains_q12, &e->stream, &e->stored);
  // MorvaIsac_DecodeLb computes the same average with the same shift; both sides hand it to the
  // spectrum coder and must agree on it.
  const int16_t average_gain =
      int16_t((gains_q12[0] + gains_q12[1] + gains_q12[2] + gains_q12[3]) >> 2);

  double low_rows[6 * 13], high_rows[6 * 7];
  MorvaIsac_LpcAnalysisLb(pitch_out, high_lookahead, &e->masking, e->quality, gains_q12,
                          low_rows, high_rows);
  MorvaIsac_EncodeLpcLb(low_rows, high_rows, &e->stream, &e->stored);
  // Re-coding returns to this point, behind the pitch parameters and LPC shapes, so only the gains
  // and the spectrum are written again.
  const IsacCoderPosition saved = MorvaIsac_SaveCoderPosition(e->stream);
  // Copies taken before the gain coder gets the rows; the rate loop scales these and writes them
  // back. A row is 13 or 7 values long, its gain first.
  double low_gains[6], high_gains[6];
  for (int s = 0; s < 6; ++s) {
    low_gains[s] = low_rows[13 * s];
    high_gains[s] = high_rows[7 * s];
  }
  MorvaIsac_EncodeLpcGainLb(low_rows, high_rows, &e->stream, &e->stored);

  // The budget is a position in the stream, not a frame size. With the initial limits it is 197
  // for a 30 ms packet, 200 after the first frame of a 60 ms packet and 397 after the second,
  // which therefore can use what the first left over.
  int budget;
  if (!two_frames) {
    budget = e->payload_limit_30 - 3;
  } else if (e->frame_number == 0) {
    budget = e->payload_limit_60 / 2;
  } else {
    budget = e->payload_limit_60 - 3;
  }
  // What remains for the gains and the spectrum: with 40 bytes already written and a budget of
  // 197, 157.
  const int left = budget - saved.index;

  double low_residual[240], high_residual[240], prefiltered[240];
  // The filters advance their states and so run once per frame, outside the rate loop. Re-coding
  // scales the finished spectrum instead of filtering again.
  MorvaIsac_LatticeAnalysisFilter(kIsacLpcOrderLow, e->masking.low_analysis_f,
                                  e->masking.low_analysis_g, low, low_rows, low_residual);
  MorvaIsac_LatticeAnalysisFilter(kIsacLpcOrderHigh, e->masking.high_analysis_f,
                                  e->masking.high_analysis_g, high, high_rows, high_residual);
  double gains_double[4];
  for (int k = 0; k < 4; ++k) gains_double[k] = gains_q12[k] / 4096.0;
  MorvaIsac_PitchPrefilter(low_residual, prefiltered, &e->prefilter, lags, gains_double);
  int16_t* real = e->stored.real[slot];
  int16_t* imag = e->stored.imag[slot];
  MorvaIsac_TimeToSpectrum(prefiltered, high_residual, real, imag, &e->fft);
  e->stored.average_pitch_gain[slot] = average_gain;

  int rc = MorvaIsac_EncodeSpecLb(real, imag, &e->stream, average_gain);
  // A disallowed stream length is no final error here; it enters the loop below like a frame that
  // is too long.
  if (rc < 0 && rc != -kIsacDisallowedBitstreamLength) return LowerBandFail(e, rc);

  for (int round = 0; e->stream.index > budget || rc == -kIsacDisallowedBitstreamLength;
       ++round) {
    if (round == kRateControlRounds) {
      // A first frame still over its half of the limit is kept, since the second frame is checked
      // against the limit of the whole packet.
      if (two_frames && e->frame_number == 0) {
        e->frame_number = 1;
        return 0;
      }
      e->frame_number = 0;
      return rc == -kIsacDisallowedBitstreamLength ? 0 : -kIsacErrorFrameTooLong;
    }
    // The bytes this frame took are at least 1 as a divisor: a frame that
    // wrote none would divide by 0 and scale the gains by infinity.
    double ratio = rc == -kIsacDisallowedBitstreamLength
                       ? left / 600.0 * 0.5
                       : double(left) / double(std::max(e->stream.index - saved.index, 1));
    // Later rounds cut harder: the factor is 1 in round 0, 0.82 in round 1 and 0.28 in round 4.
    // With 157 bytes left and 200 used, round 0 scales by 0.785.
    ratio *= 1.0 - 0.9 * round / kRateControlRounds;
    // Gains and spectrum shrink by the same ratio. The decoder's synthesis divides by the gain, so
    // the level is kept and only the resolution drops.
    for (int s = 0; s < 6; ++s) {
      low_gains[s] *= ratio;
      high_gains[s] *= ratio;
      low_rows[13 * s] = low_gains[s];
      high_rows[7 * s] = high_gains[s];
    }
    for (int k = 0; k < 240; ++k) {
      // The cast truncates towards zero, so at a ratio of 0.785 a value of 1 becomes 0.
      real[k] = int16_t(real[k] * ratio);
      imag[k] = int16_t(imag[k] * ratio);
    }
    MorvaIsac_RestoreCoderPosition(saved, &e->stream);
    MorvaIsac_EncodeLpcGainLb(low_rows, high_rows, &e->stream, &e->stored);
    rc = MorvaIsac_EncodeSpecLb(real, imag, &e->stream, average_gain);
    if (rc < 0 && rc != -kIsacDisallowedBitstreamLength) return LowerBandFail(e, rc);
  }

  // The stream stays open for the second frame; 0 tells the caller that the packet is not
  // complete.
  if (two_frames && e->frame_number == 0) {
    e->frame_number = 1;
    return 0;
  }
  if (two_frames) {
    e->frame_number = 0;
    if (coding_mode == 0 && !e->enforce_frame_size) {
      e->new_frame_length =
          int16_t(MorvaIsac_GetNewFrameLength(e->bottleneck, e->current_frame_length));
    }
  } else {
    e->frame_number = 0;
  }
  return MorvaIsac_EncTerminate(&e->stream);
}

int MorvaIsac_DecodeLb(float* output, IsacLowerBandDecoder* d, int16_t* frame_length,
                       int16_t redundant) {
  // *frame_length is set only on success; after an error in the second frame, output already holds
  // the first.
  int16_t frame = 0;
  int rc = MorvaIsac_DecodeFrameLen(&d->stream, &frame);
  if (rc < 0) return rc;
  // The index is not used here but has to be decoded to reach the values after it.
  int16_t unused_index = 0;
  rc = MorvaIsac_DecodeSendBW(&d->stream, &unused_index);
  if (rc < 0) return rc;
  int bytes = 0;
  // One round for 480 samples, two for 960; the filter states carry over from one to the next.
  for (int f = 0; f < frame / kIsacFrameSamples; ++f) {
    int16_t gains_q12[4];
    double lags[4], low_rows[6 * 13], high_rows[6 * 7];
    if ((rc = MorvaIsac_DecodePitchGain(&d->stream, gains_q12)) < 0) return rc;
    if ((rc = MorvaIsac_DecodePitchLag(&d->stream, gains_q12, lags)) < 0) return rc;
    if ((rc = MorvaIsac_DecodeLpc(&d->stream, low_rows, high_rows)) < 0) return rc;
    const int16_t average_gain =
        int16_t((gains_q12[0] + gains_q12[1] + gains_q12[2] + gains_q12[3]) >> 2);
    double real[240], imag[240];
    bytes = MorvaIsac_DecodeSpecLb(&d->stream, real, imag, average_gain);
    if (bytes < 0) return bytes;
    double low[240], high[240], post[240];
    MorvaIsac_SpectrumToTime(real, imag, low, high, &d->fft);
    // The factors 2.5 here and 0.4 below cancel to 1, so only the pitch postfilter works at the
    // raised level. The high band bypasses that filter and ends up unchanged.
    if (redundant) {
      for (int n = 0; n < 240; ++n) {
        low[n] *= 2.5;
        high[n] *= 2.5;
      }
    }
    double gains_double[4];
    for (int k = 0; k < 4; ++k) gains_double[k] = gains_q12[k] / 4096.0;
    MorvaIsac_PitchPostfilter(low, post, &d->postfilter, lags, gains_double);
    // Lowers the low band the more strongly it is pitched: an average gain of 2048 is 0.5 and
    // gives 1 - 0.225 = 0.775, while a gain of 0 leaves it as it is.
    const float scale = float(1.0 - 0.45 * (average_gain / 4096.0));
    for (int n = 0; n < 240; ++n) post[n] *= scale;
    if (redundant) {
      for (int n = 0; n < 240; ++n) {
        post[n] *= 0.4;
        high[n] *= 0.4;
      }
    }
    float low_out[240], high_out[240];
    MorvaIsac_LatticeSynthesisFilter(kIsacLpcOrderLow, d->masking.low_synthesis_f,
                                     d->masking.low_synthesis_g, post, low_rows, low_out);
    MorvaIsac_LatticeSynthesisFilter(kIsacLpcOrderHigh, d->masking.high_synthesis_f,
                                     d->masking.high_synthesis_g, high, high_rows, high_out);
    MorvaIsac_SynthesisFilterbank(low_out, high_out, output + kIsacFrameSamples * f,
                                  &d->synthesis);
  }
  *frame_length = frame;
  // The count from the last frame's spectrum, which ends the packet.
  return bytes;
}
