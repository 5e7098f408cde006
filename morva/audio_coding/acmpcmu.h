// The µ-law G.711 codec object: 8 kHz, mono (codec number 8) or stereo
// (10), one byte a sample, no codec state.
#ifndef MORVA_AUDIO_CODING_ACMPCMU_H_
#define MORVA_AUDIO_CODING_ACMPCMU_H_

#include "morva/audio_coding/acmgenericcodec.h"

namespace morva {

class ACMPCMU : public ACMGenericCodec {
 public:
  explicit ACMPCMU(int16_t codec_id) { codec_id_ = codec_id; }

  void SplitStereoPacket(uint8_t* payload, int32_t* payload_length) override;

 protected:
  int16_t InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) override;
  int32_t CodecDef(MorvaJitBuf_CodecDef& codec_def, const CodecInst& codec_inst) override;
};

}  // namespace morva

#endif  // MORVA_AUDIO_CODING_ACMPCMU_H_
