/*
 * Codes and decodes the 30 ms frames of the upper band. The encoders return 0 until a third block
 * of 160 samples completes a frame, then write jitter flag, bandwidth, LPC shape, gains and
 * spectrum in that order, re-coding the last two when the payload is too long. The decoders expect
 * a stream whose jitter flag and bandwidth have already been read, and take the rest in the same
 * order. What an encoder leaves in its stored data is the input of the re-encoding functions at
 * the end. Filter states carry over from frame to frame, so an encoder or decoder must be
 * initialised once and then fed in sequence.
 */
#include "morva/audio_codecs/isac/upperband.h"

#include <algorithm>
#include <cstring>

#include "morva/audio_codecs/isac/lattice.h"
#include "morva/audio_codecs/isac/lowerband.h"
#include "morva/audio_codecs/isac/lpccoding.h"
#include "morva/audio_codecs/isac/lpcconversions.h"
#include "morva/audio_codecs/isac/ratemodel.h"
#include "morva/audio_codecs/isac/spectrumcoding.h"
#include "morva/audio_codecs/isac/transform.h"

namespace {

constexpr int kUpperRounds = 5;

int16_t UpperScale(double r, int16_t v) { return MorvaIsac_ScaleUpperSpectrumValue(r, v); }

int UpperEncodeSpectrum(bool wide, IsacUpperBandEncoder* e) {
  return wide ? MorvaIsac_EncodeSpecUb16(e->stored.real, e->stored.imag, &e->stream)
              : MorvaIsac_EncodeSpecUb12(e->stored.real, e->stored.imag, &e->stream);
}

// Spectrum coding with rate control: the gains (6 or 12) kept from before
// their first quantisation are scaled and re-coded together with the scaled
// spectrum until the frame fits; the stored data then holds the first pass's
// quantised gains, as the LPC rows do.
int UpperCodeWithRateControl(bool wide, IsacUpperBandEncoder* e, const IsacCoderPosition& saved,
                             const double* first_pass, double* gains) {
  const int sets = wide ? 2 : 1;
  // With a maximum of 400 and 100 bytes used, the budget is 297. What is left of it after header,
  // LPC shape and gains is the spectrum's share.
  const int budget = e->max_payload_size - e->bytes_used - 3;
  int left = budget - e->stream.index;
  // This snapshot ends just after the gains, which lets MorvaIsac_RedundantEncodeUb append another
  // spectrum to it. It has to be taken again whenever the gains are re-coded.
  e->stored.stream_before_spectrum = e->stream;
  int rc = UpperEncodeSpectrum(wide, e);
  // A disallowed length is the one error that more scaling can cure, so it goes on to the loop;
  // other errors end the frame.
  if (rc < 0 && rc != -kIsacDisallowedBitstreamLength) return rc;
  for (int round = 0; e->stream.index > budget || rc == -kIsacDisallowedBitstreamLength;
       ++round) {
    if (round == kUpperRounds) return -kIsacErrorFrameTooLong;
    // At least 1 as a divisor, as in the lower band.
    double ratio = rc == -kIsacDisallowedBitstreamLength
                       ? left / 600.0 * 0.5
                       : double(left) / double(std::max(e->stream.index - saved.index, 1));
    // Later rounds cut harder: the factor is 1 in round 0, 0.82 in round 1 and 0.28 in round 4.
    // The scaling also accumulates, since gains and spectrum are changed in place.
    ratio *= 1.0 - 0.9 * round / kUpperRounds;
    for (int i = 0; i < 6 * sets; ++i) gains[i] *= ratio;
    for (int k = 0; k < 240; ++k) {
      e->stored.real[k] = UpperScale(ratio, e->stored.real[k]);
      e->stored.imag[k] = UpperScale(ratio, e->stored.imag[k]);
    }
    // Goes back to just before the gains, so the header and LPC shape already written stay as they
    // are.
    MorvaIsac_RestoreCoderPosition(saved, &e->stream);
    // Until a frame is re-coded, the stored gains are the ones from before quantisation. The gain
    // indices written below follow the latest round instead, and so match the scaled spectrum.
    std::copy(first_pass, first_pass + 6 * sets, e->stored.lpc_gains);
    for (int set = 0; set < sets; ++set) {
      MorvaIsac_EncodeLpcGainUb(gains + 6 * set, &e->stream, e->stored.lpc_gain_index[set]);
    }
    left = budget - e->stream.index;
    e->stored.stream_before_spectrum = e->stream;
    rc = UpperEncodeSpectrum(wide, e);
    if (rc < 0 && rc != -kIsacDisallowedBitstreamLength) return rc;
  }
  // The loop compares the index before termination, so the length returned here is not itself held
  // against the budget.
  return MorvaIsac_EncTerminate(&e->stream);
}

int UpperHeader(IsacBitstream* s, int32_t jitter, int bandwidth) {
  MorvaIsac_ResetBitstream(s);
  MorvaIsac_EncodeJitterInfo(jitter, s);
  return MorvaIsac_EncodeBandwidth(bandwidth, s);
}

}  // namespace

int16_t MorvaIsac_ScaleUpperSpectrumValue(double r, int16_t v) {
  // The clamp comes before the cast because converting an out-of-range double to int16_t is
  // undefined. Truncation treats the signs differently: with r = 0.5, 3 becomes 2 but -3 becomes
  // -1.
  return int16_t(std::clamp(r * v + 0.5, -32768.0, 32767.0));
}

void MorvaIsac_UpperBandMeanPoly(double* a) {
  double rows[13 * 5];
  const double mean[8] = {0.454978, 0.364747, 0.102999, 0.104523,
                          0.454978, 0.364747, 0.102999, 0.104523};
  MorvaIsac_Lar2PolyUb(mean, rows, 12);
  // A row is a gain slot followed by four coefficients, so the copy starts at element 1.
  std::copy(rows + 1, rows + 5, a);
}

void MorvaIsac_InitUpperBandEncoder(IsacUpperBandEncoder* e, int bandwidth) {
  MorvaIsac_ResetBitstream(&e->stream);
  MorvaIsac_InitMasking(&e->masking);
  MorvaIsac_InitPreFilterbank(&e->analysis);
  e->stored = {};
  e->bottleneck = 32000.0;
  e->max_payload_size = 400;
  e->bytes_used = 0;
  std::memset(e->buffer, 0, sizeof(e->buffer));
  // Bandwidth 16 starts behind 48 zero samples that stand for the previous frame's lookahead. Its
  // index then runs 48, 208, 368, so the first frame is complete on the third call, as it is with
  // 0, 160, 320.
  e->buffer_index = bandwidth == 16 ? kIsacUpperLookahead : 0;
  // The first frame has no predecessor, so the mean polynomial takes the place of its last one.
  MorvaIsac_UpperBandMeanPoly(e->last_lpc);
}

void MorvaIsac_InitUpperBandDecoder(IsacUpperBandDecoder* d) {
  MorvaIsac_ResetBitstream(&d->stream);
  MorvaIsac_InitMasking(&d->masking);
  MorvaIsac_InitPostFilterbank(&d->synthesis);
}

int MorvaIsac_EncodeUb16(const float* samples, IsacUpperBandEncoder* e, int32_t jitter) {
  // The buffer index is held inside the buffer: a stale index from a switch
  // of the frame length would have the 160 samples copied past its end.
  const int before = std::clamp(e->buffer_index, 0, kIsacUpperBufferSize - 160);
  std::memcpy(e->buffer + before, samples, 160 * sizeof(float));
  if (before < 320) {
    e->buffer_index = before + 160;
    return 0;
  }
  int rc = UpperHeader(&e->stream, jitter, 16);
  if (rc < 0) return rc;
  const double quality = MorvaIsac_GetSnr(e->bottleneck, 480);
  double signal[480];
  // The analysis looks at samples 24 to 503, while the lattice filter below works on 0 to 479. The
  // 48 lookahead samples make this shift possible.
  for (int n = 0; n < 480; ++n) signal[n] = e->buffer[24 + n];
  double polys[12], corr[12][5], factors[2];
  MorvaIsac_LpcAnalysisUb(signal, &e->masking, polys, corr, factors, kIsacBandwidth16);
  double vectors[16];
  // The previous frame's last polynomial goes in front of the three new ones. It must be copied
  // before last_lpc is overwritten for the next frame.
  std::copy(e->last_lpc, e->last_lpc + 4, vectors);
  std::copy(polys, polys + 12, vectors + 4);
  std::copy(polys + 8, polys + 12, e->last_lpc);
  double rows[13 * 5];
  MorvaIsac_EncodeLpcUb(vectors, &e->stream, rows, 16, &e->stored);
  double gains[12];
  // Row 0 belongs to the previous frame's end, so gains and filtering use rows 1 to 12, one for
  // each 40 samples.
  MorvaIsac_LpcGainUb(quality, rows + 5, 12, gains, corr, factors);
  const IsacCoderPosition saved = MorvaIsac_SaveCoderPosition(e->stream);
  double kept[12];
  // MorvaIsac_EncodeLpcGainUb replaces the gains with their quantised values, so the originals are
  // set aside first for the rate control.
  std::copy(gains, gains + 12, kept);
  std::copy(gains, gains + 12, e->stored.lpc_gains);
  for (int set = 0; set < 2; ++set) {
    MorvaIsac_EncodeLpcGainUb(gains + 6 * set, &e->stream, e->stored.lpc_gain_index[set]);
  }
  // The filter must run with the quantised gains, since those are what the decoder will read.
  for (int i = 0; i < 12; ++i) rows[5 * (i + 1)] = gains[i];
  double residual[480];
  MorvaIsac_LatticeAnalysisFilter(kIsacLpcOrderUb, e->masking.low_analysis_f,
                                  e->masking.low_analysis_g, e->buffer, rows + 5, residual);
  // The second half continues from the filter state the first half left, with rows 7 to 12; the
  // two calls cannot be swapped.
  MorvaIsac_LatticeAnalysisFilter(kIsacLpcOrderUb, e->masking.low_analysis_f,
                                  e->masking.low_analysis_g, e->buffer + 240, rows + 5 + 30,
                                  residual + 240);
  MorvaIsac_TimeToSpectrum(residual, residual + 240, e->stored.real, e->stored.imag, &e->fft);
  // Samples 480 to 527 become the start of the next frame. This is done before the rate control,
  // so the buffer is ready even if the frame does not fit.
  std::memmove(e->buffer, e->buffer + 480, kIsacUpperLookahead * sizeof(float));
  e->buffer_index = kIsacUpperLookahead;
  return UpperCodeWithRateControl(true, e, saved, gains, kept);
}

int MorvaIsac_EncodeUb12(const float* samples, IsacUpperBandEncoder* e, int32_t jitter) {
  // The buffer index is held inside the buffer: a stale index from a switch
  // of the frame length would have the 160 samples copied past its end.
  const int before = std::clamp(e->buffer_index, 0, kIsacUpperBufferSize - 160);
  std::memcpy(e->buffer + before, samples, 160 * sizeof(float));
  if (before < 320) {
    e->buffer_index = before + 160;
    return 0;
  }
  e->buffer_index = 0;
  int rc = UpperHeader(&e->stream, jitter, 12);
  if (rc < 0) return rc;
  const double quality = MorvaIsac_GetSnr(e->bottleneck, 480);
  float low[240], high[240];
  double low_lookahead[240], high_lookahead[240];
  // Both halves come out at 240 samples, but just the high one is coded. The lookahead version
  // feeds the LPC analysis and the plain one the lattice filter.
  MorvaIsac_AnalysisFilterbank(e->buffer, low, high, low_lookahead, high_lookahead, &e->analysis);
  double polys[12], corr[12][5], factors[2];
  MorvaIsac_LpcAnalysisUb(high_lookahead, &e->masking, polys, corr, factors, kIsacBandwidth12);
  double rows[13 * 5];
  MorvaIsac_EncodeLpcUb(polys, &e->stream, rows, 12, &e->stored);
  double gains[12];
  // Here the six rows are used from row 0, without the extra leading row of bandwidth 16; the
  // decoder does the same.
  MorvaIsac_LpcGainUb(quality, rows, 6, gains, corr, factors);
  const IsacCoderPosition saved = MorvaIsac_SaveCoderPosition(e->stream);
  double kept[6];
  std::copy(gains, gains + 6, kept);
  std::copy(gains, gains + 6, e->stored.lpc_gains);
  MorvaIsac_EncodeLpcGainUb(gains, &e->stream, e->stored.lpc_gain_index[0]);
  for (int i = 0; i < 6; ++i) rows[5 * i] = gains[i];
  double residual[240];
  const double zeros[240] = {};
  MorvaIsac_LatticeAnalysisFilter(kIsacLpcOrderUb, e->masking.low_analysis_f,
                                  e->masking.low_analysis_g, high, rows, residual);
  // There is one signal of 240 samples, so the transform's second input is silence.
  MorvaIsac_TimeToSpectrum(residual, zeros, e->stored.real, e->stored.imag, &e->fft);
  return UpperCodeWithRateControl(false, e, saved, gains, kept);
}

namespace {

// LPC rows and the two time-domain halves of an upper-band payload; the
// spectrum decoder's byte count, or a negative error.
int UpperDecodeParameters(IsacUpperBandDecoder* d, int bandwidth, int16_t redundant,
                          double* rows, double* first, double* second) {
  const int rc = MorvaIsac_DecodeInterpolLpcUb(&d->stream, rows, bandwidth);
  if (rc < 0) return rc;
  double real[240], imag[240];
  const int bytes = bandwidth == 16 ? MorvaIsac_DecodeSpecUb16(&d->stream, real, imag)
                                    : MorvaIsac_DecodeSpecUb12(&d->stream, real, imag);
  if (bytes < 0) return bytes;
  // Undoes the halving in MorvaIsac_RedundantEncodeUb. The payload carries unchanged gains, so
  // without this a redundant frame would play at half its amplitude.
  if (redundant) {
    for (int k = 0; k < 240; ++k) {
      real[k] *= 2;
      imag[k] *= 2;
    }
  }
  MorvaIsac_SpectrumToTime(real, imag, first, second, &d->fft);
  return bytes;
}

}  // namespace

int MorvaIsac_DecodeUb16(float* output, IsacUpperBandDecoder* d, int16_t redundant) {
  double rows[13 * 5], first[240], second[240];
  const int bytes = UpperDecodeParameters(d, 16, redundant, rows, first, second);
  if (bytes < 0) return bytes;
  // Skips row 0 as the encoder does, and carries the filter state from the first half into the
  // second and on to the next frame. A failed decode returns before that state or the output is
  // touched.
  MorvaIsac_LatticeSynthesisFilter(kIsacLpcOrderUb, d->masking.low_synthesis_f,
                                   d->masking.low_synthesis_g, first, rows + 5, output);
  MorvaIsac_LatticeSynthesisFilter(kIsacLpcOrderUb, d->masking.low_synthesis_f,
                                   d->masking.low_synthesis_g, second, rows + 35, output + 240);
  return bytes;
}

int MorvaIsac_DecodeUb12(float* output, IsacUpperBandDecoder* d, int16_t redundant) {
  double rows[13 * 5], first[240], second[240];
  const int bytes = UpperDecodeParameters(d, 12, redundant, rows, first, second);
  if (bytes < 0) return bytes;
  float high[240];
  const float zeros[240] = {};
  MorvaIsac_LatticeSynthesisFilter(kIsacLpcOrderUb, d->masking.low_synthesis_f,
                                   d->masking.low_synthesis_g, first, rows, high);
  // The low half was never coded, so zeros take its place in building the 480 output samples.
  MorvaIsac_SynthesisFilterbank(zeros, high, output, &d->synthesis);
  return bytes;
}

namespace {

int UpperStored(const IsacStoredDataUb* stored, IsacBitstream* stream, int32_t jitter,
                float scale, int bandwidth) {
  const bool wide = bandwidth == 16;
  MorvaIsac_ResetBitstream(stream);
  MorvaIsac_EncodeJitterInfo(jitter, stream);
  int rc = MorvaIsac_EncodeBandwidth(bandwidth, stream);
  if (rc < 0) return rc;
  MorvaIsac_EncodeLpcUbShapeIndices(stored->lpc_shape_index, bandwidth, stream);
  const int sets = wide ? 2 : 1;
  int16_t real[240], imag[240];
  // A scale outside the open range 0 to 1 means no reduction: the stored indices and spectrum are
  // coded again as they stand.
  if (scale <= 0.0f || scale >= 1.0f) {
    for (int set = 0; set < sets; ++set) {
      MorvaIsac_EncodeLpcGainUbIndices(stored->lpc_gain_index[set], stream);
    }
    std::copy(stored->real, stored->real + 240, real);
    std::copy(stored->imag, stored->imag + 240, imag);
  } else {
    for (int set = 0; set < sets; ++set) {
      double gains[6];
      // Gains and spectrum shrink by the same factor. Working on local copies leaves the stored
      // data intact for further re-encoding at another scale.
      for (int i = 0; i < 6; ++i) gains[i] = stored->lpc_gains[6 * set + i] * scale;
      MorvaIsac_StoreLpcGainUb(gains, stream);
    }
    for (int k = 0; k < 240; ++k) {
      real[k] = UpperScale(scale, stored->real[k]);
      imag[k] = UpperScale(scale, stored->imag[k]);
    }
  }
  rc = wide ? MorvaIsac_EncodeSpecUb16(real, imag, stream)
            : MorvaIsac_EncodeSpecUb12(real, imag, stream);
  if (rc < 0) return rc;
  return MorvaIsac_EncTerminate(stream);
}

}  // namespace

int MorvaIsac_EncodeStoredDataUb12(const IsacStoredDataUb* stored, IsacBitstream* stream,
                                   int32_t jitter, float scale) {
  return UpperStored(stored, stream, jitter, scale, 12);
}

int MorvaIsac_EncodeStoredDataUb16(const IsacStoredDataUb* stored, IsacBitstream* stream,
                                   int32_t jitter, float scale) {
  return UpperStored(stored, stream, jitter, scale, 16);
}

int MorvaIsac_RedundantEncodeUb(const IsacStoredDataUb* stored, IsacBitstream* stream,
                                int bandwidth) {
  // Any other bandwidth is refused before the output stream is touched. The copied snapshot
  // already holds everything up to the gains, so just the spectrum remains to be coded.
  if (bandwidth != 12 && bandwidth != 16) return -1;
  *stream = stored->stream_before_spectrum;
  int16_t real[240], imag[240];
  for (int k = 0; k < 240; ++k) {
    // A value of 7 becomes 4 and is doubled to 8 by the decoder, so odd values do not come back
    // exactly.
    real[k] = UpperScale(0.5, stored->real[k]);
    imag[k] = UpperScale(0.5, stored->imag[k]);
  }
  const int rc = bandwidth == 16 ? MorvaIsac_EncodeSpecUb16(real, imag, stream)
                                 : MorvaIsac_EncodeSpecUb12(real, imag, stream);
  if (rc < 0) return rc;
  return MorvaIsac_EncTerminate(stream);
}
