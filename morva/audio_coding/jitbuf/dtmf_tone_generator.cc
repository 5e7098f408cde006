#include "morva/audio_coding/jitbuf/dtmf_tone_generator.h"

#include "morva/audio_coding/jitbuf/jitbuf_codes.h"

namespace {

// Q14, rows 697, 770, 852, 941 Hz, then 1209, 1336, 1477, 1633 Hz; columns
// 8, 16 and 32 kHz.
constexpr int16_t kDtmfCoefficient[3][8] = {  // 2 cos(2 pi f / fs)
    {27980, 26956, 25701, 24219, 19073, 16325, 13085, 9315},
    {31548, 31281, 30951, 30556, 29144, 28361, 27409, 26258},
    {32462, 32394, 32311, 32210, 31849, 31647, 31400, 31098}};
constexpr int16_t kDtmfStart[3][8] = {  // sin(2 pi f / fs)
    {8528, 9315, 10163, 11036, 13323, 14206, 15021, 15708},
    {4429, 4879, 5380, 5918, 7490, 8207, 8979, 9801},
    {2235, 2468, 2728, 3010, 3853, 4249, 4685, 5164}};
// round(16141 x 10^(-v / 20)), v = 0..36 dB below full level.
constexpr int16_t kDtmfVolumeGain[37] = {
    16141, 14386, 12821, 11427, 10184, 9077, 8090, 7210, 6426, 5727, 5104, 4549, 4054,
    3614,  3221,  2870,  2558,  2280,  2032, 1811, 1614, 1439, 1282, 1143, 1018, 908,
    809,   721,   643,   573,   510,   455,  405,  361,  322,  287,  256};
// Events 0-15 (digits, star, pound, A-D) to their low and high tones.
constexpr int8_t kDtmfLowTone[16] = {3, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 0, 1, 2, 3};
constexpr int8_t kDtmfHighTone[16] = {5, 4, 5, 6, 4, 5, 6, 4, 5, 6, 4, 6, 7, 7, 7, 7};

int16_t DtmfOscillate(int16_t* state, int32_t coefficient) {
  const int32_t next = (coefficient * state[0] + 8192) / 16384 - state[1];
  state[1] = state[0];
  state[0] = static_cast<int16_t>(next);
  return state[0];
}

}  // namespace

int MorvaJitBuf_DTMFGenerate(MorvaJitBuf_DtmfGenerator* generator, int event, int volume,
                             int16_t* out, int frequency, int length) {
  int column;
  int default_length;
  switch (frequency) {
    case 8000:
      column = 0;
      default_length = 80;
      break;
    case 16000:
      column = 1;
      default_length = 160;
      break;
    case 32000:
      column = 2;
      default_length = 320;
      break;
    default:
      return -kJitBufDtmfGenUnknownSampFreq;
  }
  if (event < 0 || event > 15 || volume < 0 || volume > 36 || length < -1) {
    return -kJitBufDtmfDecParameterError;
  }
  if (length == -1) length = default_length;
  const int low = kDtmfLowTone[event];
  const int high = kDtmfHighTone[event];
  // A cleared state would stay silent: it starts afresh like a reset.
  const bool cleared = generator->low[0] == 0 && generator->low[1] == 0 && generator->high[0] == 0 &&
                       generator->high[1] == 0;
  if (generator->reset || cleared) {
    generator->low[0] = kDtmfStart[column][low];
    generator->low[1] = 0;
    generator->high[0] = kDtmfStart[column][high];
    generator->high[1] = 0;
    generator->reset = 0;
  }
  const int32_t gain = kDtmfVolumeGain[volume];
  for (int i = 0; i < length; ++i) {
    const int32_t h = DtmfOscillate(generator->high, kDtmfCoefficient[column][high]);
    const int32_t l = DtmfOscillate(generator->low, kDtmfCoefficient[column][low]);
    // The low tone 3 dB (23171 / 32768) below the high one.
    out[i] = static_cast<int16_t>(((h + (l * 23171 + 16384) / 32768) * gain + 8192) / 16384);
  }
  return length;
}
