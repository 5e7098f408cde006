// The comfort-noise codec object: 8, 16 or 32 kHz (codec numbers 19-21).
// It only receives: its decoder instance is what the jitter buffer plays
// the received silence descriptors with. The module's own descriptors come
// from the send codec's DTX.
#ifndef MORVA_AUDIO_CODING_ACMCNG_H_
#define MORVA_AUDIO_CODING_ACMCNG_H_

#include "morva/audio_coding/acmgenericcodec.h"

struct CngDecoderState;

namespace morva {

class ACMCNG : public ACMGenericCodec {
 public:
  explicit ACMCNG(int16_t codec_id);
  ~ACMCNG() override;

 protected:
  int16_t InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) override;
  int16_t InternalInitEncoder(MorvaACMCodecParams* codec_params) override;
  int16_t InternalInitDecoder(MorvaACMCodecParams* codec_params) override;
  int32_t CodecDef(MorvaJitBuf_CodecDef& codec_def, const CodecInst& codec_inst) override;
  int16_t InternalCreateEncoder() override;
  int16_t InternalCreateDecoder() override;
  void InternalDestructEncoderInst(void* ptr_inst) override;
  void DestructEncoderSafe() override;
  void DestructDecoderSafe() override;
  int16_t EnableDTX() override { return -1; }
  int16_t DisableDTX() override { return -1; }

 private:
  CngEncoderState* encoder_inst_ptr_ = nullptr;
  CngDecoderState* decoder_inst_ptr_ = nullptr;
  int16_t samp_freq_hz_;
};

}  // namespace morva

#endif  // MORVA_AUDIO_CODING_ACMCNG_H_
