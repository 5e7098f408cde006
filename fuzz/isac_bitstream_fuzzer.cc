// Sub-band codec payloads from the network: every parameter decoder in the
// order of a packet. The first byte chooses the lower-band or the upper-band
// layout (and the average pitch gain of the lower band); the rest is the
// payload, which the bandwidth estimator also reads.
#include <cstddef>
#include <cstdint>

#include "morva/audio_codecs/isac/bandwidthestimator.h"
#include "morva/audio_codecs/isac/bitstream.h"
#include "morva/audio_codecs/isac/lpccoding.h"
#include "morva/audio_codecs/isac/pitchcoding.h"
#include "morva/audio_codecs/isac/spectrumcoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > kIsacMaxBitstreamBytes + 1) return 0;
  const uint8_t mode = data[0];
  IsacBitstream s;
  MorvaIsac_LoadBitstream(&s, data + 1, size - 1);
  double real[240], imag[240];
  if ((mode & 1) == 0) {
    IsacBandwidthEstimator bwe;
    MorvaIsac_InitBandwidthEstimator(&bwe, 16, 16);
    IsacBitstream head = s;
    MorvaIsac_EstimateBandwidth(&bwe, &head, int32_t(size - 1), mode, 480, 960, 16, 16);
    int16_t frame = 0, index = 0;
    if (MorvaIsac_DecodeFrameLen(&s, &frame) < 0 || MorvaIsac_DecodeSendBW(&s, &index) < 0) {
      return 0;
    }
    for (int f = 0; f < frame / 480; ++f) {
      int16_t gains[4];
      double lags[4], low[78], high[42];
      if (MorvaIsac_DecodePitchGain(&s, gains) < 0) return 0;
      if (MorvaIsac_DecodePitchLag(&s, gains, lags) < 0) return 0;
      if (MorvaIsac_DecodeLpc(&s, low, high) < 0) return 0;
      const int16_t average = int16_t((gains[0] + gains[1] + gains[2] + gains[3]) / 4);
      if (MorvaIsac_DecodeSpecLb(&s, real, imag, (mode & 2) ? average : int16_t(mode * 8)) < 0) {
        return 0;
      }
    }
    return 0;
  }
  int32_t jitter = 0;
  int bandwidth = 0;
  if (MorvaIsac_DecodeJitterInfo(&s, &jitter) < 0 || MorvaIsac_DecodeBandwidth(&s, &bandwidth) < 0) {
    return 0;
  }
  double rows[13 * 5];
  if (MorvaIsac_DecodeInterpolLpcUb(&s, rows, bandwidth) < 0) return 0;
  if (bandwidth == 16) {
    MorvaIsac_DecodeSpecUb16(&s, real, imag);
  } else {
    MorvaIsac_DecodeSpecUb12(&s, real, imag);
  }
  return 0;
}
