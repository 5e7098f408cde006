/*
 * Adapts the CELT encoder and decoder to the generic codec object, which supplies the input audio,
 * the flags and the stored parameters. Both instances start out mono and are replaced during
 * initialization when the requested channel count differs. The bit rate is checked and applied to
 * the existing encoder before such a replacement, so creation has to come before initialization.
 * For receiving, the jitter buffer is given a pointer to the decoder together with the master or
 * slave functions, while this object keeps ownership.
 */
#include "morva/audio_coding/acmcelt.h"

#include <cstring>

#include "morva/audio_codecs/celt/celtinterface.h"
#include "morva/audio_coding/acmjitbufdecoders.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"
#include "morva/system/trace.h"

namespace morva {

ACMCELT::ACMCELT(int16_t codec_id) { codec_id_ = codec_id; }

ACMCELT::~ACMCELT() {
  MorvaCelt_FreeEncoder(enc_inst_ptr_);
  MorvaCelt_FreeDecoder(dec_inst_ptr_);
}

int16_t ACMCELT::InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) {
  *bitstream_len_byte = 0;
  const int16_t length = MorvaCelt_Encode(enc_inst_ptr_, in_audio_ + in_audio_ix_read_, bitstream);
  // The read position moves on before the result is checked, so a frame that fails to encode is
  // skipped and not tried again. It counts samples of all channels: a stereo frame of 640 advances
  // it by 1280.
  in_audio_ix_read_ = static_cast<int16_t>(in_audio_ix_read_ + frame_len_smpl_ * num_channels_);
  if (length < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
               "InternalEncode: Encode error for Celt");
    return -1;
  }
  *bitstream_len_byte = length;
  return length;
}

int16_t ACMCELT::InternalInitEncoder(MorvaACMCodecParams* codec_params) {
  // Validates the rate and stores it in bitrate_, which the last line uses again. It also
  // initializes the present encoder, so it fails when there is none, even if the channel count is
  // about to change.
  if (SetBitRateSafe(codec_params->codecInstant.rate) < 0) return -1;
  const uint16_t channels = static_cast<uint16_t>(codec_params->codecInstant.channels);
  if (channels != enc_channels_) {
    MorvaCelt_FreeEncoder(enc_inst_ptr_);
    // Cleared at once, so the destructor cannot free the old instance again if creation fails.
    enc_inst_ptr_ = nullptr;
    enc_channels_ = channels;
    if (MorvaCelt_CreateEncoder(&enc_inst_ptr_, static_cast<int16_t>(enc_channels_)) < 0) {
      Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
                 "InternalCreateEncoder: create encoder failed for Celt");
      return -1;
    }
  }
  // Needed although the rate call already initialized an encoder: a replaced instance has not yet
  // seen the rate or channel count.
  return MorvaCelt_EncoderInit(enc_inst_ptr_, bitrate_, static_cast<int16_t>(enc_channels_)) < 0 ? -1 : 0;
}

int16_t ACMCELT::InternalInitDecoder(MorvaACMCodecParams* codec_params) {
  const uint16_t channels = static_cast<uint16_t>(codec_params->codecInstant.channels);
  // A changed channel count frees the decoder, and a codec definition filled in earlier still
  // holds the old pointer. CodecDef has to be called again after such a change.
  if (channels != dec_channels_) {
    MorvaCelt_FreeDecoder(dec_inst_ptr_);
    dec_inst_ptr_ = nullptr;
    dec_channels_ = channels;
    if (MorvaCelt_CreateDecoder(&dec_inst_ptr_, static_cast<int16_t>(dec_channels_)) < 0) {
      Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
                 "InternalCreateDecoder: create decoder failed for Celt");
      return -1;
    }
  }
  // A mono decoder has no slave state.
  if (dec_inst_ptr_ == nullptr || MorvaCelt_DecoderInit(dec_inst_ptr_) < 0 ||
      (dec_channels_ == 2 && MorvaCelt_DecoderInitSlave(dec_inst_ptr_) < 0)) {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
               "InternalInitDecoder: init decoder failed for Celt.");
    return -1;
  }
  return 0;
}

int32_t ACMCELT::CodecDef(MorvaJitBuf_CodecDef& codec_def, const CodecInst& codec_inst) {
  if (!decoder_initialized_) {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
               "CodecDef: Decoder uninitialized for Celt");
    return -1;
  }
  // The type follows the channel count in |codec_inst|, not dec_channels_, so the caller has to
  // initialize the decoder with the same count.
  codec_def.decoder_type = codec_inst.channels == 1 ? kJitBufDecoderCelt : kJitBufDecoderCeltStereo;
  codec_def.payload_type = static_cast<int16_t>(codec_inst.pltype);
  codec_def.sample_rate = sampling_freq_;
  // Master and slave definitions point at the same decoder; only the functions chosen below
  // differ.
  codec_def.state = dec_inst_ptr_;
  if (is_master_) {
    codec_def.decode = AcmJitBufDecodeCelt;
    codec_def.init = AcmJitBufInitCelt;
  } else {
    codec_def.decode = AcmJitBufDecodeCeltSlave;
    codec_def.init = AcmJitBufInitCeltSlave;
  }
  return 0;
}

int16_t ACMCELT::InternalCreateEncoder() {
  // enc_channels_ is 1 until the first initialization, so a stereo codec also begins with a mono
  // encoder.
  if (MorvaCelt_CreateEncoder(&enc_inst_ptr_, static_cast<int16_t>(enc_channels_)) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
               "InternalCreateEncoder: create encoder failed for Celt");
    return -1;
  }
  return 0;
}

int16_t ACMCELT::InternalCreateDecoder() {
  if (MorvaCelt_CreateDecoder(&dec_inst_ptr_, static_cast<int16_t>(dec_channels_)) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
               "InternalCreateDecoder: create decoder failed for Celt");
    return -1;
  }
  return 0;
}

// Frees the instance passed in and leaves enc_inst_ptr_ and the flags alone, unlike
// DestructEncoderSafe.
void ACMCELT::InternalDestructEncoderInst(void* ptr_inst) {
  MorvaCelt_FreeEncoder(static_cast<CeltEncoderState*>(ptr_inst));
}

void ACMCELT::DestructEncoderSafe() {
  MorvaCelt_FreeEncoder(enc_inst_ptr_);
  enc_inst_ptr_ = nullptr;
  encoder_exist_ = false;
  encoder_initialized_ = false;
}

void ACMCELT::DestructDecoderSafe() {
  MorvaCelt_FreeDecoder(dec_inst_ptr_);
  dec_inst_ptr_ = nullptr;
  decoder_exist_ = false;
  decoder_initialized_ = false;
}

int16_t ACMCELT::SetBitRateSafe(int32_t rate) {
  // Both ends are allowed, the same range as ACMCodecDB::IsRateValid accepts for CELT.
  if (rate < 48000 || rate > 128000) {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_), "SetBitRateSafe: Invalid rate Celt, %d",
               rate);
    return -1;
  }
  // Stored before the encoder is tried, so it keeps the new rate even when that fails. The rate in
  // encoder_params_ changes only on success.
  bitrate_ = rate;
  if (enc_inst_ptr_ == nullptr ||
      MorvaCelt_EncoderInit(enc_inst_ptr_, bitrate_, static_cast<int16_t>(enc_channels_)) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
               "SetBitRateSafe: Failed to initiate Celt with rate %d", rate);
    return -1;
  }
  encoder_params_.codecInstant.rate = rate;
  return 0;
}

void ACMCELT::SplitStereoPacket(uint8_t* payload, int32_t* payload_length) {
  // The copy starts where the original ends, so the regions do not overlap. A payload of 100 bytes
  // fills bytes 100 to 199 and the length becomes 200.
  std::memcpy(payload + *payload_length, payload, static_cast<size_t>(*payload_length));
  *payload_length *= 2;
}

}  // namespace morva
