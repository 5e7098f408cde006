/*
 * Owns one Speex encoder and one decoder and runs them for the codec base class. A frame is
 * encoded in 20 ms blocks that gather inside the encoder, and a single call then fetches the bytes
 * for all of them. Instances must be created before they are initialized, and the decoder must be
 * initialized before CodecDef offers it to the jitter buffer. Switching DTX initializes the
 * encoder again with the stored VBR and complexity settings.
 */
#include "morva/audio_coding/acmspeex.h"

#include "morva/audio_codecs/speex/speexinterface.h"
#include "morva/audio_coding/acmcodecdb.h"
#include "morva/audio_coding/acmjitbufdecoders.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"
#include "morva/system/trace.h"

namespace morva {

// Rate, block size and starting bit rate follow from the codec number: 8000 Hz for 20 ms is 160
// samples. A constructor cannot return an error, so a wrong number leaves -1 in all three;
// InternalEncode then refuses the block size and CodecDef never accepts the frequency.
ACMSPEEX::ACMSPEEX(int16_t codec_id) {
  codec_id_ = codec_id;
  has_internal_dtx_ = true;
  dtx_enabled_ = false;
  if (codec_id == ACMCodecDB::kSPEEX8) {
    sampling_frequency_ = 8000;
    samples_in_20ms_audio_ = 160;
    encoding_rate_ = 11000;
  } else if (codec_id == ACMCodecDB::kSPEEX16) {
    sampling_frequency_ = 16000;
    samples_in_20ms_audio_ = 320;
    encoding_rate_ = 22000;
  } else {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_), "Wrong codec id for Speex.");
    sampling_frequency_ = -1;
    samples_in_20ms_audio_ = -1;
    encoding_rate_ = -1;
  }
}

// The Safe destructors null the pointers they free, so an instance already released is not freed
// again here.
ACMSPEEX::~ACMSPEEX() {
  MorvaSpeex_FreeEncoder(encoder_inst_ptr_);
  MorvaSpeex_FreeDecoder(decoder_inst_ptr_);
}

int16_t ACMSPEEX::InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) {
  *bitstream_len_byte = 0;
  if (encoder_inst_ptr_ == nullptr || samples_in_20ms_audio_ <= 0) return -1;
  int16_t encoded = 0;
  int label = 0;
  // The loop also stops at the end of the input buffer: a frame length
  // that is not a whole number of Speex frames would otherwise have the last
  // block read past it.
  while (encoded < frame_len_smpl_ && in_audio_ix_read_ + samples_in_20ms_audio_ <= kAcmMaxInputSamples) {
    // No output buffer is passed: the bits stay in the encoder until MorvaSpeex_GetBitstream
    // collects them after the loop. The bit rate goes along with each block.
    const int16_t status = MorvaSpeex_Encode(encoder_inst_ptr_, in_audio_ + in_audio_ix_read_, encoding_rate_);
    // Both counters advance before the status check, so a block that fails is consumed and not
    // tried again.
    in_audio_ix_read_ = static_cast<int16_t>(in_audio_ix_read_ + samples_in_20ms_audio_);
    encoded = static_cast<int16_t>(encoded + samples_in_20ms_audio_);
    if (status < 0) {
      Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_), "Error in Speex encoder");
      return status;
    }
    // With its own DTX the codec's answer labels both 10 ms of the frame.
    if (has_internal_dtx_ && dtx_enabled_ && label + 1 < 6) {
      // Each block fills two labels. The guard lets label be 0, 2 or 4, so the writes end at index
      // 5 and three blocks, 60 ms, are covered.
      vad_label_[label++] = status;
      vad_label_[label++] = status;
    }
    if (status == 0) break;  // the codec chose not to send
  }
  *bitstream_len_byte = MorvaSpeex_GetBitstream(encoder_inst_ptr_, bitstream);
  return *bitstream_len_byte;
}

int16_t ACMSPEEX::InternalInitEncoder(MorvaACMCodecParams* codec_params) {
  const int32_t id = static_cast<int32_t>(unique_id_);
  if (encoder_inst_ptr_ == nullptr) {
    Trace::Add(kTraceError, kTraceAudioCoding, id, "Cannot initialize Speex encoder, instance does not exist");
    return -1;
  }
  // The rate comes first, and a refused one skips the encoder initialization altogether. It is not
  // an argument of that call because InternalEncode supplies it later.
  if (SetBitRateSafe(codec_params->codecInstant.rate) < 0 ||
      MorvaSpeex_EncoderInit(encoder_inst_ptr_, vbr_enabled_ ? 1 : 0, compl_mode_,
                             codec_params->enableDTX ? 1 : 0) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id, "Error in initialization of Speex encoder");
    return -1;
  }
  return 0;
}

int16_t ACMSPEEX::InternalInitDecoder(MorvaACMCodecParams*) {
  const int32_t id = static_cast<int32_t>(unique_id_);
  if (decoder_inst_ptr_ == nullptr) {
    Trace::Add(kTraceError, kTraceAudioCoding, id, "Cannot initialize Speex decoder, instance does not exist");
    return -1;
  }
  if (MorvaSpeex_DecoderInit(decoder_inst_ptr_) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id, "Error in initialization of Speex decoder");
    return -1;
  }
  return 0;
}

int32_t ACMSPEEX::CodecDef(MorvaJitBuf_CodecDef& codec_def, const CodecInst& codec_inst) {
  const int32_t id = static_cast<int32_t>(unique_id_);
  // The definition below carries the decoder itself, so an uninitialized one must not get that
  // far.
  if (!decoder_initialized_) {
    Trace::Add(kTraceError, kTraceAudioCoding, id, "Error, Speex decoder is not initialized");
    return -1;
  }
  switch (sampling_frequency_) {
    case 8000:
      codec_def.decoder_type = kJitBufDecoderSpeexAt8k;
      break;
    case 16000:
      codec_def.decoder_type = kJitBufDecoderSpeexAt16k;
      break;
    default:
      Trace::Add(kTraceError, kTraceAudioCoding, id, "Unsupported sampling frequency for Speex");
      return -1;
  }
  codec_def.payload_type = static_cast<int16_t>(codec_inst.pltype);
  codec_def.sample_rate = static_cast<uint16_t>(sampling_frequency_);
  // This object keeps ownership of the decoder, so the definition must no longer be used once
  // DestructDecoderSafe has run.
  codec_def.state = decoder_inst_ptr_;
  codec_def.decode = AcmJitBufDecodeSpeex;
  codec_def.conceal = AcmJitBufConcealSpeex;
  codec_def.init = AcmJitBufInitSpeex;
  return 0;
}

int16_t ACMSPEEX::InternalCreateEncoder() {
  return MorvaSpeex_CreateEncoder(&encoder_inst_ptr_, sampling_frequency_);
}

int16_t ACMSPEEX::InternalCreateDecoder() {
  return MorvaSpeex_CreateDecoder(&decoder_inst_ptr_, sampling_frequency_, 1);
}

// Frees the instance the caller passes in and leaves the object's own pointer and flags alone;
// DestructEncoderSafe is the one that clears those.
void ACMSPEEX::InternalDestructEncoderInst(void* ptr_inst) {
  MorvaSpeex_FreeEncoder(static_cast<SpeexEncoderState*>(ptr_inst));
}

// The pointer and flags are cleared together with the instance, because InternalEncode and
// EnableDTX test them before touching the encoder.
void ACMSPEEX::DestructEncoderSafe() {
  MorvaSpeex_FreeEncoder(encoder_inst_ptr_);
  encoder_inst_ptr_ = nullptr;
  encoder_exist_ = false;
  encoder_initialized_ = false;
}

// Clearing decoder_initialized_ makes CodecDef refuse, so a freed decoder is not offered to the
// jitter buffer.
void ACMSPEEX::DestructDecoderSafe() {
  MorvaSpeex_FreeDecoder(decoder_inst_ptr_);
  decoder_inst_ptr_ = nullptr;
  decoder_exist_ = false;
  decoder_initialized_ = false;
}

// A new rate applies from the next encoded block without initializing the encoder again. The
// lowest new rate accepted is 2001, with no upper bound checked here. The copy in encoder_params_
// is kept in step.
int16_t ACMSPEEX::SetBitRateSafe(int32_t rate) {
  if (rate == encoding_rate_) return 0;
  if (rate <= 2000) {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
               "Unsupported encoding rate for Speex");
    return -1;
  }
  encoding_rate_ = rate;
  encoder_params_.codecInstant.rate = rate;
  return 0;
}

int16_t ACMSPEEX::EnableDTX() {
  if (dtx_enabled_) return 0;
  if (!encoder_exist_ || encoder_inst_ptr_ == nullptr) return -1;
  // Only the last argument differs from the current settings. The flag follows after success, so a
  // failure leaves it as it was.
  if (MorvaSpeex_EncoderInit(encoder_inst_ptr_, vbr_enabled_ ? 1 : 0, compl_mode_, 1) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_), "Cannot enable DTX for Speex");
    return -1;
  }
  dtx_enabled_ = true;
  return 0;
}

int16_t ACMSPEEX::DisableDTX() {
  // A missing encoder counts as success here, whereas EnableDTX returns -1 for it.
  if (!dtx_enabled_ || !encoder_exist_ || encoder_inst_ptr_ == nullptr) return 0;
  if (MorvaSpeex_EncoderInit(encoder_inst_ptr_, vbr_enabled_ ? 1 : 0, compl_mode_, 0) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_), "Cannot disable DTX for Speex");
    return -1;
  }
  dtx_enabled_ = false;
  return 0;
}

}  // namespace morva
