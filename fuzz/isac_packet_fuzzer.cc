// Whole sub-band codec packets from the network: the first byte chooses the
// decoder rate (16 or 32 kHz) and whether the packet is a redundant copy; the
// rest goes to the bandwidth estimator and the decoder, twice, so that the
// second decode meets the state the first one left.
#include <cstddef>
#include <cstdint>

#include "morva/audio_codecs/common/freememory.h"
#include "morva/audio_codecs/isac/isac.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 2 * kIsacMaxBitstreamBytes) return 0;
  IsacInstance* inst = nullptr;
  if (MorvaIsac_Create(&inst) != 0) return 0;
  const int rate = (data[0] & 1) ? 32 : 16;
  MorvaIsac_SetDecSampRate(inst, rate);
  MorvaIsac_SetEncSampRate(inst, rate);
  MorvaIsac_DecoderInit(inst);
  const uint8_t* payload = data + 1;
  const int16_t length = int16_t(size - 1);
  int16_t out[1920];
  int16_t type = 0;
  for (int round = 0; round < 2; ++round) {
    MorvaIsac_UpdateBwEstimate(inst, payload, length, uint16_t(round), 480u * round,
                               500u * round);
    if (data[0] & 2) {
      MorvaIsac_DecodeRedundant(inst, payload, length, out, &type);
    } else {
      MorvaIsac_Decode(inst, payload, length, out, &type);
    }
  }
  FreeMemory(inst);
  return 0;
}
