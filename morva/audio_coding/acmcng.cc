/*
 * Offers comfort noise as a receive-only codec object: encoding and encoder initialization fail,
 * while the decoder is created, initialized and handed to the jitter buffer by pointer. The
 * sampling rate is looked up once from the codec number and tells the three variants apart. This
 * object owns the decoder, so a definition handed out is good only until the decoder is destroyed.
 */
#include "morva/audio_coding/acmcng.h"

#include "morva/audio_codecs/cng/cng.h"
#include "morva/audio_coding/acmcodecdb.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"

namespace morva {

// The largest rate, 32000, still fits 16 bits. An unknown codec number gives -1, which CodecDef
// later refuses.
ACMCNG::ACMCNG(int16_t codec_id) : samp_freq_hz_(static_cast<int16_t>(ACMCodecDB::CodecFreq(codec_id))) {
  codec_id_ = codec_id;
}

ACMCNG::~ACMCNG() {
  FreeMemory(encoder_inst_ptr_);
  FreeMemory(decoder_inst_ptr_);
}

// Comfort noise is made by the send codec's DTX, never encoded as a codec.
int16_t ACMCNG::InternalEncode(uint8_t*, int16_t* bitstream_len_byte) {
  *bitstream_len_byte = 0;
  return -1;
}

int16_t ACMCNG::InternalInitEncoder(MorvaACMCodecParams*) { return -1; }

int16_t ACMCNG::InternalInitDecoder(MorvaACMCodecParams*) {
  return decoder_inst_ptr_ == nullptr ? -1 : MorvaCng_InitDecoder(decoder_inst_ptr_);
}

int32_t ACMCNG::CodecDef(MorvaJitBuf_CodecDef& codec_def, const CodecInst& codec_inst) {
  if (!decoder_initialized_) return -1;
  if (samp_freq_hz_ != 8000 && samp_freq_hz_ != 16000 && samp_freq_hz_ != 32000) return -1;
  // The three rates share one decoder type, and sample_rate tells them apart.
  codec_def.decoder_type = kJitBufDecoderCng;
  codec_def.payload_type = static_cast<int16_t>(codec_inst.pltype);
  codec_def.sample_rate = static_cast<uint16_t>(samp_freq_hz_);
  codec_def.state = decoder_inst_ptr_;
  return 0;
}

int16_t ACMCNG::InternalCreateEncoder() { return MorvaCng_CreateEncoder(&encoder_inst_ptr_); }

int16_t ACMCNG::InternalCreateDecoder() { return MorvaCng_CreateDecoder(&decoder_inst_ptr_); }

void ACMCNG::InternalDestructEncoderInst(void* ptr_inst) { FreeMemory(ptr_inst); }

void ACMCNG::DestructEncoderSafe() {
  FreeMemory(encoder_inst_ptr_);
  encoder_inst_ptr_ = nullptr;
  encoder_exist_ = false;
  encoder_initialized_ = false;
}

void ACMCNG::DestructDecoderSafe() {
  FreeMemory(decoder_inst_ptr_);
  decoder_inst_ptr_ = nullptr;
  decoder_exist_ = false;
  decoder_initialized_ = false;
}

}  // namespace morva
