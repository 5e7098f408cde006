/*
 * Runs both directions of iSAC on one shared codec instance and keeps the object's frame length,
 * rate and sampling frequency in step with it. Creating either direction makes the instance, and
 * stopping a direction merely clears its flag. Encoding feeds the buffered audio in 10 ms pieces
 * until the codec returns a frame, then asks it for the next frame length. The codec switches
 * between a fixed rate and one that follows its bandwidth estimate, and the rate tables translate
 * between bit rates and the bandwidth indexes the codec exchanges. Decoder settings are kept apart
 * for 16 and 32 kHz, since one object serves both payload types.
 */
#include "morva/audio_coding/acmisac.h"

#include "morva/audio_codecs/common/freememory.h"
#include "morva/audio_codecs/isac/isac.h"
#include "morva/audio_coding/acmjitbufdecoders.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"
#include "morva/system/rwlockwrapper.h"
#include "morva/system/trace.h"

namespace morva {

namespace {

constexpr int kAcmIsacBandwidths = 24;
// These two values are passed straight to MorvaIsac_EncoderInit as its coding mode, so they must
// keep the codec's numbering.
constexpr int kAcmIsacCodingAdaptive = 0;
constexpr int kAcmIsacCodingFixed = 1;

// The rates of the bandwidth indexes, 16 kHz: 0-11, then 12-23 for the
// same steps with jitter.
constexpr int32_t kAcmIsacRates16k[kAcmIsacBandwidths] = {
    10000, 11100, 12300, 13700, 15200, 16900, 18800, 20900, 23300, 25900, 28700, 31900,
    10100, 11200, 12400, 13800, 15300, 17000, 18900, 21000, 23400, 26000, 28800, 32000};
// At 32 kHz the 24 indexes form one rising series with no jitter half. UplinkBandwidthIndex takes
// the first entry that is large enough, so the order must stay ascending.
constexpr int32_t kAcmIsacRates32k[kAcmIsacBandwidths] = {
    10000, 11000, 12400, 13800, 15300, 17000, 18900, 21000, 23200, 25400, 27600, 29800,
    32000, 34100, 36300, 38500, 40700, 42900, 45100, 47300, 49500, 51700, 53900, 56000};

}  // namespace

// Payload types are compared as uint8_t values, so -1 cannot match one until SaveDecoderParamSafe
// stores real 32 kHz settings.
ACMISAC::ACMISAC(int16_t codec_id) {
  codec_id_ = codec_id;
  decoder_params_32khz_.codecInstant.pltype = -1;
}

ACMISAC::~ACMISAC() { FreeMemory(codec_inst_ptr_); }

// The second direction to be created finds the instance already there and shares it with its state
// intact. After a failed create the pointer is nulled again, because the other methods use it to
// tell whether a codec exists.
int16_t ACMISAC::MakeInstance() {
  if (codec_inst_ptr_ != nullptr) return 0;
  if (MorvaIsac_Create(&codec_inst_ptr_) < 0) {
    codec_inst_ptr_ = nullptr;
    return -1;
  }
  return 0;
}

// Copies the codec's next frame length into both places that hold it. It has to follow calls that
// may change that length, since InternalEncode uses frame_len_smpl_ to decide how much audio to
// feed.
void ACMISAC::RefreshFrameLength() {
  frame_len_smpl_ = MorvaIsac_GetNewFrameLen(codec_inst_ptr_);
  encoder_params_.codecInstant.pacsize = frame_len_smpl_;
}

// Clearing the flag makes the encoder go through initialization again, even when the instance
// already existed for the decoder.
int16_t ACMISAC::InternalCreateEncoder() {
  if (MakeInstance() < 0) return -1;
  encoder_initialized_ = false;
  encoder_exist_ = true;
  return 0;
}

int16_t ACMISAC::InternalCreateDecoder() {
  if (MakeInstance() < 0) return -1;
  decoder_initialized_ = false;
  decoder_exist_ = true;
  return 0;
}

void ACMISAC::InternalDestructEncoderInst(void* ptr_inst) { FreeMemory(ptr_inst); }

// The instance serves the other direction too: only this direction stops.
void ACMISAC::DestructEncoderSafe() { encoder_initialized_ = false; }

// As for the encoder, the instance stays allocated until the destructor, so a later create reuses
// it.
void ACMISAC::DestructDecoderSafe() { decoder_initialized_ = false; }

// A rate of -1 selects the adaptive mode, and 10000 to 56000 the fixed one. Other rates are
// refused before the codec is touched.
int16_t ACMISAC::InternalInitEncoder(MorvaACMCodecParams* codec_params) {
  if (codec_inst_ptr_ == nullptr) return -1;
  const CodecInst& codec = codec_params->codecInstant;
  if (codec.rate == -1) {
    isac_coding_mode_ = kAcmIsacCodingAdaptive;
  } else if (codec.rate >= 10000 && codec.rate <= 56000) {
    isac_coding_mode_ = kAcmIsacCodingFixed;
    isac_current_bn_ = codec.rate;
  } else {
    return -1;
  }
  // This has to come before the division below: it refuses frequencies other than 16000 and 32000.
  // Both fit the int16_t cast, whose limit is 32767.
  if (SetEncoderSampFreq(static_cast<int16_t>(codec.plfreq)) < 0) return -1;
  if (MorvaIsac_EncoderInit(codec_inst_ptr_, static_cast<int16_t>(isac_coding_mode_)) < 0) return -1;
  if (isac_coding_mode_ == kAcmIsacCodingFixed) {
    // Samples divided by samples per millisecond: 480 / (16000 / 1000) gives 30 ms, and 960 at 32
    // kHz gives 30 ms too.
    const int16_t frame_ms = static_cast<int16_t>(codec.pacsize / (codec.plfreq / 1000));
    if (MorvaIsac_Control(codec_inst_ptr_, isac_current_bn_, frame_ms) < 0) return -1;
  } else {
    // In adaptive mode the codec sets the rate, so the stored value is read back from its
    // estimate.
    MorvaIsac_GetUplinkBw(codec_inst_ptr_, &isac_current_bn_);
  }
  frame_len_smpl_ = MorvaIsac_GetNewFrameLen(codec_inst_ptr_);
  return 0;
}

int16_t ACMISAC::InternalInitDecoder(MorvaACMCodecParams* codec_params) {
  if (codec_inst_ptr_ == nullptr) return -1;
  if (UpdateDecoderSampFreq(codec_params->codecInstant.plfreq == 32000 ? 1 : 0) < 0) return -1;
  if (!encoder_initialized_) {
    // The decoder needs the shared instance's encoder side set up too; the
    // caller keeps these settings as the decoder's.
    codec_params->codecInstant.rate = 32000;
    // InternalInitEncoder turns 960 samples into 60 ms at 16 kHz but 30 ms at 32 kHz. The object
    // is left in fixed mode at 32000 bit/s.
    codec_params->codecInstant.pacsize = 960;
    if (InternalInitEncoder(codec_params) < 0) return -1;
    // Marks the encoder side as set up, so initializing the decoder again does not reset it.
    encoder_initialized_ = true;
  }
  return MorvaIsac_DecoderInit(codec_inst_ptr_);
}

// Returns the byte count of a finished frame, 0 if the codec gave none, or a negative value on
// failure. The count is also left in *bitstream_len_byte.
int16_t ACMISAC::InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) {
  const int32_t id = static_cast<int32_t>(unique_id_);
  if (codec_inst_ptr_ == nullptr) return -1;
  *bitstream_len_byte = 0;
  // With 480-sample frames at 16 kHz this makes up to three passes of 160 samples, and the codec
  // returns 0 until it has a whole frame.
  while (in_audio_ix_read_ < frame_len_smpl_) {
    // The loop stops when the next 10 ms is not in the buffer yet, where
    // encoding on would read samples never written (from before, or past
    // the buffer's end).
    if (in_audio_ix_read_ + samples_in_10ms_audio_ > in_audio_ix_write_) {
      Trace::Add(kTraceError, kTraceAudioCoding, id,
                 "The actual fram-size of iSAC appears to be larger that expected. All audio pushed in but no "
                 "bit-stream is generated.");
      return -1;
    }
    *bitstream_len_byte = MorvaIsac_Encode(codec_inst_ptr_, in_audio_ + in_audio_ix_read_, bitstream);
    in_audio_ix_read_ = static_cast<int16_t>(in_audio_ix_read_ + samples_in_10ms_audio_);
    if (*bitstream_len_byte != 0) break;  // a whole 30 or 60 ms frame is coded
  }
  if (*bitstream_len_byte == 0) {
    Trace::Add(kTraceWarning, kTraceAudioCoding, id,
               "ISAC Has encoded the whole frame but no bit-stream is generated.");
  }
  if (*bitstream_len_byte > 0 && isac_coding_mode_ == kAcmIsacCodingAdaptive) {
    MorvaIsac_GetUplinkBw(codec_inst_ptr_, &isac_current_bn_);
  }
  // The codec may pick another length for the next frame, so the amount to be fed next time is
  // updated here.
  RefreshFrameLength();
  return *bitstream_len_byte;
}

int32_t ACMISAC::CodecDef(MorvaJitBuf_CodecDef& codec_def, const CodecInst& codec_inst) {
  if (codec_inst_ptr_ == nullptr || !decoder_exist_ || !decoder_initialized_) return -1;
  if (codec_inst.plfreq == 16000) {
    codec_def.decoder_type = kJitBufDecoderIsac;
    codec_def.sample_rate = 16000;
  } else {
    codec_def.decoder_type = kJitBufDecoderIsacAt32k;
    codec_def.sample_rate = 32000;
  }
  codec_def.payload_type = static_cast<int16_t>(codec_inst.pltype);
  // Both sampling rates get this same instance as their state, and it still belongs to this
  // object.
  codec_def.state = codec_inst_ptr_;
  codec_def.decode = AcmJitBufDecodeIsac;
  codec_def.decode_redundant = AcmJitBufDecodeIsacRedundant;
  codec_def.init = AcmJitBufInitIsac;
  codec_def.bandwidth_update = AcmJitBufUpdateIsacBandwidth;
  codec_def.error_code = AcmJitBufIsacErrorCode;
  return 0;
}

// Here codec_id is the codec number of the iSAC row, 0 for 16 kHz and 1 for 32 kHz, not a
// frequency.
int16_t ACMISAC::UpdateDecoderSampFreq(int16_t codec_id) {
  if (codec_inst_ptr_ == nullptr) return -1;
  if (codec_id == 0) return MorvaIsac_SetDecSampRate(codec_inst_ptr_, 16);
  if (codec_id == 1) return MorvaIsac_SetDecSampRate(codec_inst_ptr_, 32);
  return -1;
}

// Asking for the current frequency returns early and keeps the buffered audio. A real change drops
// that audio first, so it is gone even if the codec then refuses the new rate.
int16_t ACMISAC::SetEncoderSampFreq(int16_t encoder_samp_freq_hz) {
  if (codec_inst_ptr_ == nullptr) return -1;
  uint16_t current = 0;
  EncoderSampFreq(&current);
  if (current == encoder_samp_freq_hz) return 0;
  if (encoder_samp_freq_hz != 16000 && encoder_samp_freq_hz != 32000) return -1;
  // Audio buffered at the old rate cannot be coded at the new one.
  in_audio_ix_write_ = 0;
  in_audio_ix_read_ = 0;
  in_timestamp_ix_write_ = 0;
  if (MorvaIsac_SetEncSampRate(codec_inst_ptr_, encoder_samp_freq_hz / 1000) < 0) return -1;
  // Ten milliseconds are a hundredth of a second: 160 samples at 16000 Hz, 320 at 32000 Hz.
  // InternalEncode advances by this step.
  samples_in_10ms_audio_ = static_cast<int16_t>(encoder_samp_freq_hz / 100);
  RefreshFrameLength();
  encoder_params_.codecInstant.plfreq = encoder_samp_freq_hz;
  return 0;
}

int32_t ACMISAC::EncoderSampFreq(uint16_t* samp_freq_hz) {
  if (codec_inst_ptr_ == nullptr) return -1;
  *samp_freq_hz = MorvaIsac_EncSampRate(codec_inst_ptr_) == 32 ? 32000 : 16000;
  return 0;
}

// The encoder is initialized again only when the mode flips. Moving from one fixed rate to another
// goes straight to MorvaIsac_Control.
int16_t ACMISAC::SetBitRateSafe(int32_t bitrate_bps) {
  if (codec_inst_ptr_ == nullptr) return -1;
  bool reinit = false;
  if (bitrate_bps == -1) {
    if (isac_coding_mode_ == kAcmIsacCodingFixed) {
      isac_coding_mode_ = kAcmIsacCodingAdaptive;
      reinit = true;
    }
  } else if (bitrate_bps >= 10000 && bitrate_bps <= 56000) {
    if (isac_coding_mode_ == kAcmIsacCodingAdaptive) {
      isac_coding_mode_ = kAcmIsacCodingFixed;
      reinit = true;
    }
    isac_current_bn_ = bitrate_bps;
  } else {
    return -1;
  }
  if (reinit && MorvaIsac_EncoderInit(codec_inst_ptr_, static_cast<int16_t>(isac_coding_mode_)) < 0) return -1;
  int16_t status = 0;
  if (isac_coding_mode_ == kAcmIsacCodingFixed) {
    // At 32 kHz the frame is held to 30 ms. At 16 kHz the current length is kept, so 960 samples /
    // 16 gives 60 ms.
    const int16_t frame_ms =
        MorvaIsac_EncSampRate(codec_inst_ptr_) == 32 ? 30 : static_cast<int16_t>(frame_len_smpl_ / 16);
    if (MorvaIsac_Control(codec_inst_ptr_, isac_current_bn_, frame_ms) < 0) status = -1;
  }
  encoder_params_.codecInstant.rate = bitrate_bps;
  RefreshFrameLength();
  return status;
}

// In fixed mode rate_bps is left as the caller set it.
void ACMISAC::CurrentRate(int32_t& rate_bps) {
  if (isac_coding_mode_ == kAcmIsacCodingAdaptive && codec_inst_ptr_ != nullptr) {
    MorvaIsac_GetUplinkBw(codec_inst_ptr_, &rate_bps);
  }
}

int32_t ACMISAC::DownlinkRate(int16_t bandwidth_index, bool decoder_32khz) {
  if (bandwidth_index < 0 || bandwidth_index >= kAcmIsacBandwidths) return -1;
  return decoder_32khz ? kAcmIsacRates32k[bandwidth_index] : kAcmIsacRates16k[bandwidth_index];
}

// At 32 kHz the rate is rounded up to the next step: 25000 gives index 9 (25400), and above 56000
// the last index is used.
int16_t ACMISAC::UplinkBandwidthIndex(int32_t rate, bool encoder_32khz) {
  if (encoder_32khz) {
    for (int16_t i = 0; i < kAcmIsacBandwidths; ++i) {
      if (kAcmIsacRates32k[i] >= rate) return i;
    }
    return kAcmIsacBandwidths - 1;
  }
  // An exact match in the jitter half wins over rounding up: 15300 returns 16 at step 4, before
  // step 5 can claim it. A rate between entries, such as 16000, returns 5 (16900). Above the table
  // the result is 11.
  for (int16_t i = 0; i < 12; ++i) {
    if (rate == kAcmIsacRates16k[i]) return i;
    if (rate == kAcmIsacRates16k[i + 12]) return static_cast<int16_t>(i + 12);
    if (rate < kAcmIsacRates16k[i]) return i;
  }
  return 11;
}

int32_t ACMISAC::GetEstimatedBandwidthSafe() {
  if (codec_inst_ptr_ == nullptr) return -1;
  int16_t bandwidth_index = 0;
  int16_t jitter = 0;
  if (MorvaIsac_GetDownLinkBwIndex(codec_inst_ptr_, &bandwidth_index, &jitter) < 0) return -1;
  return DownlinkRate(bandwidth_index, MorvaIsac_DecSampRate(codec_inst_ptr_) == 32);
}

int32_t ACMISAC::SetEstimatedBandwidthSafe(int32_t estimated_bandwidth) {
  if (codec_inst_ptr_ == nullptr) return -1;
  const int16_t index =
      UplinkBandwidthIndex(estimated_bandwidth, MorvaIsac_EncSampRate(codec_inst_ptr_) == 32);
  MorvaIsac_UpdateUplinkBw(codec_inst_ptr_, index);
  return 0;
}

int32_t ACMISAC::GetRedPayloadSafe(uint8_t* red_payload, int16_t* payload_bytes) {
  if (codec_inst_ptr_ == nullptr) return -1;
  const int16_t length = MorvaIsac_GetRedPayload(codec_inst_ptr_, red_payload);
  if (length < 0) return -1;
  *payload_bytes = length;
  return 0;
}

// Takes the read lock itself, which keeps out the setters below that hold the write lock. On a
// codec failure the length is set to 0, so a stale length is not left with the caller.
int16_t ACMISAC::REDPayloadISAC(int32_t isac_rate, int16_t isac_bw_estimate, uint8_t* payload,
                                int16_t* payload_len_bytes) {
  ReadLockScoped lock(codec_wrapper_lock_);
  if (codec_inst_ptr_ == nullptr) return -1;
  const int16_t length =
      MorvaIsac_GetNewBitStream(codec_inst_ptr_, isac_bw_estimate, 0, isac_rate, payload, 1);
  if (length < 0) {
    *payload_len_bytes = 0;
    return -1;
  }
  *payload_len_bytes = length;
  return 0;
}

int32_t ACMISAC::SetISACMaxRate(uint32_t max_rate_bps) {
  WriteLockScoped lock(codec_wrapper_lock_);
  if (codec_inst_ptr_ == nullptr) return -1;
  return MorvaIsac_SetMaxRate(codec_inst_ptr_, static_cast<int32_t>(max_rate_bps));
}

int32_t ACMISAC::SetISACMaxPayloadSize(uint16_t max_payload_len_bytes) {
  WriteLockScoped lock(codec_wrapper_lock_);
  if (codec_inst_ptr_ == nullptr) return -1;
  return MorvaIsac_SetMaxPayloadSize(codec_inst_ptr_, static_cast<int16_t>(max_payload_len_bytes));
}

int32_t ACMISAC::ConfigISACBandwidthEstimator(uint8_t init_frame_size_msec, uint16_t init_rate_bps,
                                              bool enforce_frame_size) {
  WriteLockScoped lock(codec_wrapper_lock_);
  if (codec_inst_ptr_ == nullptr) return -1;
  int16_t frame_ms = init_frame_size_msec;
  int16_t enforce = enforce_frame_size ? 1 : 0;
  // At 32 kHz the requested frame size and enforcement are overridden: 30 ms, enforced.
  if (MorvaIsac_EncSampRate(codec_inst_ptr_) == 32) {
    frame_ms = 30;
    enforce = 1;
  }
  if (MorvaIsac_ControlBwe(codec_inst_ptr_, init_rate_bps, frame_ms, enforce) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_), "Coutn't config iSAC BWE.");
    return -1;
  }
  // The new settings can change both frame length and rate, so both stored copies are read back
  // from the codec.
  RefreshFrameLength();
  MorvaIsac_GetUplinkBw(codec_inst_ptr_, &isac_current_bn_);
  return 0;
}

// Finds the settings whose payload type matches, trying the 16 kHz set first. With no match, or
// before the decoder is initialized, the output is cleared and false returned.
bool ACMISAC::DecoderParamsSafe(MorvaACMCodecParams* params, uint8_t payload_type) {
  if (decoder_initialized_) {
    if (payload_type == decoder_params_.codecInstant.pltype) {
      *params = decoder_params_;
      return true;
    }
    if (payload_type == decoder_params_32khz_.codecInstant.pltype) {
      *params = decoder_params_32khz_;
      return true;
    }
  }
  ClearParams(params);
  return false;
}

// Frequencies other than 32000 share the first slot, so registering one payload type leaves the
// other's settings in place.
void ACMISAC::SaveDecoderParamSafe(const MorvaACMCodecParams* codec_params) {
  if (codec_params->codecInstant.plfreq == 32000) {
    decoder_params_32khz_ = *codec_params;
  } else {
    decoder_params_ = *codec_params;
  }
}

}  // namespace morva
