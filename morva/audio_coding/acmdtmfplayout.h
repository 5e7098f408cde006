// The telephone-event codec object (codec number 22): never sent by the
// module; received events are played by the jitter buffer.
#ifndef MORVA_AUDIO_CODING_ACMDTMFPLAYOUT_H_
#define MORVA_AUDIO_CODING_ACMDTMFPLAYOUT_H_

#include "morva/audio_coding/acmgenericcodec.h"

namespace morva {

class ACMDTMFPlayout : public ACMGenericCodec {
 public:
  explicit ACMDTMFPlayout(int16_t codec_id) { codec_id_ = codec_id; }

 protected:
  int16_t InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) override;
  int32_t CodecDef(MorvaJitBuf_CodecDef& codec_def, const CodecInst& codec_inst) override;
};

}  // namespace morva

#endif  // MORVA_AUDIO_CODING_ACMDTMFPLAYOUT_H_
