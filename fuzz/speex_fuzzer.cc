// Speex payloads from the network: the first byte chooses the decoder's band
// (8000, 16000 or 32000 Hz), the rest is the payload.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "morva/audio_codecs/speex/speexinterface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kSpeexMaxPayloadBytes + 2) return 0;
  static const int kRates[3] = {8000, 16000, 32000};
  SpeexDecoderState* decoder = nullptr;
  if (MorvaSpeex_CreateDecoder(&decoder, kRates[data[0] % 3], data[0] & 0x10) != 0) return 0;
  std::vector<int16_t> out(3 * 640);
  int16_t type = 0;
  MorvaSpeex_Decode(decoder, data + 1, static_cast<int16_t>(size - 1), out.data(), &type);
  MorvaSpeex_DecodePlc(decoder, out.data(), 1);
  MorvaSpeex_FreeDecoder(decoder);
  return 0;
}
