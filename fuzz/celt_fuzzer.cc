// CELT payloads from the network: the first byte chooses a mono or a stereo
// decoder (master and slave), the rest is the payload.
#include <cstddef>
#include <cstdint>

#include "morva/audio_codecs/celt/celtinterface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kCeltMaxBytesPerFrame + 2) return 0;
  const int16_t channels = (data[0] & 1) ? 2 : 1;
  CeltDecoderState* decoder = nullptr;
  if (MorvaCelt_CreateDecoder(&decoder, channels) != 0) return 0;
  MorvaCelt_DecoderInit(decoder);
  MorvaCelt_DecoderInitSlave(decoder);
  int16_t out[kCeltFrameSize];
  int16_t type = 0;
  const int16_t len = static_cast<int16_t>(size - 1);
  MorvaCelt_Decode(decoder, data + 1, len, out, &type);
  MorvaCelt_DecodeSlave(decoder, data + 1, len, out, &type);
  MorvaCelt_FreeDecoder(decoder);
  return 0;
}
