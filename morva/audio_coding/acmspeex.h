// The Speex codec object: 8 kHz (codec number 17, 160-sample library
// frames) or 16 kHz (18, 320), at any rate above 2000 bit/s. Speex detects
// voice and suppresses silent frames itself (its own DTX), so the module's
// comfort noise is not used with it.
#ifndef MORVA_AUDIO_CODING_ACMSPEEX_H_
#define MORVA_AUDIO_CODING_ACMSPEEX_H_

#include "morva/audio_coding/acmgenericcodec.h"

struct SpeexDecoderState;
struct SpeexEncoderState;

namespace morva {

class ACMSPEEX : public ACMGenericCodec {
 public:
  explicit ACMSPEEX(int16_t codec_id);
  ~ACMSPEEX() override;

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
  int16_t SetBitRateSafe(int32_t rate) override;
  int16_t EnableDTX() override;
  int16_t DisableDTX() override;

 private:
  SpeexEncoderState* encoder_inst_ptr_ = nullptr;
  SpeexDecoderState* decoder_inst_ptr_ = nullptr;
  int16_t compl_mode_ = 3;
  bool vbr_enabled_ = false;
  int32_t encoding_rate_;
  int16_t sampling_frequency_;
  int16_t samples_in_20ms_audio_;
};

}  // namespace morva

#endif  // MORVA_AUDIO_CODING_ACMSPEEX_H_
