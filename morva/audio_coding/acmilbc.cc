/*
 * Encodes speech with the MorvaIlbcfix codec and describes its decoder to the jitter buffer. The
 * packet size picks the block mode when a direction is initialized, and SetBitRateSafe can pick
 * the encoder's mode again from a bit rate. Encoder and decoder are separate instances with
 * separate lifetimes. CodecDef hands out the decoder pointer, so the decoder has to be initialized
 * before it.
 */
#include "morva/audio_coding/acmilbc.h"

#include "morva/audio_codecs/ilbc/ilbc.h"
#include "morva/audio_coding/acmjitbufdecoders.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"
#include "morva/system/trace.h"

namespace morva {

namespace {

// The block mode of a packet size: 20 or 30 ms, 0 for none.
int16_t AcmIlbcMode(int32_t packet_size) {
  // At 8 kHz 160 samples last 20 ms, so a 320-sample packet holds two such blocks.
  if (packet_size == 160 || packet_size == 320) return 20;
  // 480 samples would also divide into three 20 ms blocks, but this size selects two blocks of 30
  // ms.
  if (packet_size == 240 || packet_size == 480) return 30;
  return 0;
}

// Gives the encoder the untyped signature that EncodeToWords takes. The cast holds because
// InternalEncode passes encoder_inst_ptr_ as the state.
int16_t AcmIlbcEncodeWords(void* state, const int16_t* speech, int16_t samples, int16_t* encoded) {
  return MorvaIlbcfix_Encode(static_cast<IlbcEncoderState*>(state), speech, samples, encoded);
}

}  // namespace

ACMILBC::ACMILBC(int16_t codec_id) { codec_id_ = codec_id; }

ACMILBC::~ACMILBC() {
  FreeMemory(encoder_inst_ptr_);
  FreeMemory(decoder_inst_ptr_);
}

int16_t ACMILBC::InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) {
  if (EncodeToWords(AcmIlbcEncodeWords, encoder_inst_ptr_, frame_len_smpl_, frame_len_smpl_, bitstream,
                    bitstream_len_byte) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
               "InternalEncode: error in encode for ILBC");
    return -1;
  }
  return *bitstream_len_byte;
}

int16_t ACMILBC::InternalInitEncoder(MorvaACMCodecParams* codec_params) {
  const int16_t mode = AcmIlbcMode(codec_params->codecInstant.pacsize);
  if (mode == 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
               "InternalInitEncoder: invalid processing block");
    return -1;
  }
  return MorvaIlbcfix_EncoderInit(encoder_inst_ptr_, mode);
}

int16_t ACMILBC::InternalInitDecoder(MorvaACMCodecParams* codec_params) {
  const int16_t mode = AcmIlbcMode(codec_params->codecInstant.pacsize);
  if (mode == 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
               "InternalInitDecoder: invalid processing block");
    return -1;
  }
  return MorvaIlbcfix_DecoderInit(decoder_inst_ptr_, mode);
}

int32_t ACMILBC::CodecDef(MorvaJitBuf_CodecDef& codec_def, const CodecInst& codec_inst) {
  if (!decoder_initialized_) {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
               "CodeDef: decoder not initialized for ILBC");
    return -1;
  }
  codec_def.decoder_type = kJitBufDecoderIlbc;
  codec_def.payload_type = static_cast<int16_t>(codec_inst.pltype);
  codec_def.sample_rate = 8000;
  // Ownership stays here: the destructor and DestructDecoderSafe still free this instance, so the
  // definition must not be used after either.
  codec_def.state = decoder_inst_ptr_;
  codec_def.decode = AcmJitBufDecodeIlbc;
  codec_def.conceal = AcmJitBufConcealIlbc;
  codec_def.init = AcmJitBufInitIlbc30Ms;
  return 0;
}

int16_t ACMILBC::InternalCreateEncoder() {
  if (MorvaIlbcfix_EncoderCreate(&encoder_inst_ptr_) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
               "InternalCreateEncoder: cannot create instance for ILBC encoder");
    return -1;
  }
  return 0;
}

int16_t ACMILBC::InternalCreateDecoder() {
  if (MorvaIlbcfix_DecoderCreate(&decoder_inst_ptr_) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
               "InternalCreateDecoder: cannot create instance for ILBC decoder");
    return -1;
  }
  return 0;
}

void ACMILBC::InternalDestructEncoderInst(void* ptr_inst) { FreeMemory(ptr_inst); }

// Nulling the pointer keeps the destructor from freeing the same instance a second time.
void ACMILBC::DestructEncoderSafe() {
  FreeMemory(encoder_inst_ptr_);
  encoder_inst_ptr_ = nullptr;
  encoder_exist_ = false;
  encoder_initialized_ = false;
}

void ACMILBC::DestructDecoderSafe() {
  FreeMemory(decoder_inst_ptr_);
  decoder_inst_ptr_ = nullptr;
  decoder_exist_ = false;
  decoder_initialized_ = false;
}

// Two rates are accepted, and each fixes the block length: 13300 means 30 ms, 15200 means 20 ms.
// Another rate returns -1 with the encoder untouched.
int16_t ACMILBC::SetBitRateSafe(int32_t rate) {
  int16_t mode = 0;
  if (rate == 13300) {
    mode = 30;
  } else if (rate == 15200) {
    mode = 20;
  } else {
    return -1;
  }
  // The mode is changed by initializing the encoder again. The new rate is recorded after that
  // succeeds, so a failure keeps the old one in encoder_params_.
  if (encoder_inst_ptr_ == nullptr || MorvaIlbcfix_EncoderInit(encoder_inst_ptr_, mode) < 0) return -1;
  encoder_params_.codecInstant.rate = rate;
  return 0;
}

}  // namespace morva
