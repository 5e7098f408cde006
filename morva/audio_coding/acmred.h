// The redundancy (RFC 2198) codec object (codec number 23): never a send
// codec itself; received RED payloads are taken apart by the jitter buffer.
#ifndef MORVA_AUDIO_CODING_ACMRED_H_
#define MORVA_AUDIO_CODING_ACMRED_H_

#include "morva/audio_coding/acmgenericcodec.h"

namespace morva {

class ACMRED : public ACMGenericCodec {
 public:
  explicit ACMRED(int16_t codec_id) { codec_id_ = codec_id; }

 protected:
  int16_t InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) override;
  int32_t CodecDef(MorvaJitBuf_CodecDef& codec_def, const CodecInst& codec_inst) override;
};

}  // namespace morva

#endif  // MORVA_AUDIO_CODING_ACMRED_H_
