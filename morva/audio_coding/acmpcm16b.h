// The 16-bit linear PCM codec object (L16): 8, 16 or 32 kHz, mono (codec
// numbers 2-4) or stereo (5-7), two bytes a sample, most significant first.
#ifndef MORVA_AUDIO_CODING_ACMPCM16B_H_
#define MORVA_AUDIO_CODING_ACMPCM16B_H_

#include "morva/audio_coding/acmgenericcodec.h"

namespace morva {

class ACMPCM16B : public ACMGenericCodec {
 public:
  explicit ACMPCM16B(int16_t codec_id);

  void SplitStereoPacket(uint8_t* payload, int32_t* payload_length) override;

 protected:
  int16_t InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) override;
  int32_t CodecDef(MorvaJitBuf_CodecDef& codec_def, const CodecInst& codec_inst) override;

 private:
  int32_t sampling_freq_hz_;
};

}  // namespace morva

#endif  // MORVA_AUDIO_CODING_ACMPCM16B_H_
