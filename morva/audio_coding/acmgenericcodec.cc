/*
 * Buffers 10 ms blocks of audio with their time stamps and turns them into packets, leaving the
 * codec-specific work to virtual hooks. The public methods take the locks and pass to the "Safe"
 * versions, which expect them to be held and must not call the public ones again. Audio enters
 * through Add10MsData; Encode waits for a full frame, lets the voice detector and comfort noise
 * have the first say, then runs the codec and removes what was read. InitEncoder must succeed
 * first, since it sets the frame length and allocates the buffers.
 */
#include "morva/audio_coding/acmgenericcodec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "morva/audio_codecs/cng/cng.h"
#include "morva/audio_coding/acmcodecdb.h"
#include "morva/audio_coding/acmjitbuf.h"
#include "morva/audio_processing/vad/vad_core.h"
#include "morva/system/rwlockwrapper.h"
#include "morva/system/trace.h"

namespace morva {

namespace {

// The comfort-noise encoder's descriptor interval.
constexpr int16_t kAcmSidIntervalMs = 100;
// The VAD judges at most 30 ms of 32 kHz at a time.
constexpr int kAcmMaxVadSamples = 960;

}  // namespace

ACMGenericCodec::ACMGenericCodec() : codec_wrapper_lock_(RWLockWrapper::CreateRWLock()) {
  // Label 1 means active, so frames count as speech until a voice detector says otherwise.
  std::fill(std::begin(vad_label_), std::end(vad_label_), 1);
  // A payload type of -1 marks parameters as unset; it can never equal the unsigned 8-bit type
  // that DecoderParamsSafe compares.
  encoder_params_.codecInstant.pltype = -1;
  decoder_params_.codecInstant.pltype = -1;
}

// Derived destructors have already run and freed their codec states, so only the shared parts are
// left. The lock goes last and is not taken here: no other thread may still be using the object.
ACMGenericCodec::~ACMGenericCodec() {
  MorvaVad_Free(ptr_vad_inst_);
  ptr_vad_inst_ = nullptr;
  std::free(in_audio_);
  std::free(in_timestamp_);
  FreeMemory(ptr_dtx_inst_);
  ptr_dtx_inst_ = nullptr;
  delete codec_wrapper_lock_;
}

// Only these four fields are cleared; frequency, channels and the VAD settings keep what the
// caller had in them.
void ACMGenericCodec::ClearParams(MorvaACMCodecParams* params) {
  params->codecInstant.pltype = -1;
  params->codecInstant.plname[0] = '\0';
  params->codecInstant.pacsize = 0;
  params->codecInstant.rate = 0;
}

// Turns alternating units L0 R0 L1 R1 into L0 L1 R0 R1 within the payload. The unit must be
// positive, as it is part of the divisor. Payloads that are too long or lack one full pair stay
// unchanged, and bytes after the last full pair keep their place: of 7 bytes with unit 1, the
// seventh is not moved.
void ACMGenericCodec::SplitStereoUnits(uint8_t* payload, int32_t payload_length, int unit) {
  if (payload_length > kAcmMaxStereoPayloadBytes || payload_length < 2 * unit) return;
  const int pairs = payload_length / (2 * unit);
  uint8_t right[kAcmMaxStereoPayloadBytes / 2];
  for (int i = 0; i < pairs; ++i) {
    // Left units only move towards the front, so none overwrites a right unit that is still to be
    // read. The first one is copied onto itself, which memmove permits and memcpy does not.
    std::memmove(payload + i * unit, payload + 2 * i * unit, static_cast<size_t>(unit));
    std::memcpy(right + i * unit, payload + (2 * i + 1) * unit, static_cast<size_t>(unit));
  }
  std::memcpy(payload + pairs * unit, right, static_cast<size_t>(pairs * unit));
}

// ---------------------------------------------------------------------------
// Locking entry points.

int32_t ACMGenericCodec::Add10MsData(uint32_t timestamp, const int16_t* data, uint16_t length_per_channel,
                                     uint8_t channels) {
  // Only the input buffers are touched, so the decode lock is not needed.
  WriteLockScoped lock(codec_wrapper_lock_);
  return Add10MsDataSafe(timestamp, data, length_per_channel, channels);
}

int16_t ACMGenericCodec::Encode(uint8_t* bitstream, int16_t* bitstream_len_byte, uint32_t* timestamp,
                                ACMEncodingType* encoding_type) {
  // Methods that need both locks take the wrapper lock first. Keep that order everywhere, or two
  // threads could each wait for the lock the other holds.
  WriteLockScoped lock(codec_wrapper_lock_);
  ReadLockScoped decoding(jitbuf_decode_lock_);
  return EncodeSafe(bitstream, bitstream_len_byte, timestamp, encoding_type);
}

int16_t ACMGenericCodec::InitEncoder(MorvaACMCodecParams* codec_params, bool force_initialization) {
  WriteLockScoped lock(codec_wrapper_lock_);
  ReadLockScoped decoding(jitbuf_decode_lock_);
  return InitEncoderSafe(codec_params, force_initialization);
}

int16_t ACMGenericCodec::ResetEncoder() {
  WriteLockScoped lock(codec_wrapper_lock_);
  ReadLockScoped decoding(jitbuf_decode_lock_);
  return ResetEncoderSafe();
}

int16_t ACMGenericCodec::InitDecoder(MorvaACMCodecParams* codec_params, bool force_initialization) {
  WriteLockScoped lock(codec_wrapper_lock_);
  // Taken for writing, unlike in the encoder calls, because CodecDef may have handed this
  // decoder's state to the jitter buffer, and initialising it must not overlap with a decode.
  WriteLockScoped decoding(jitbuf_decode_lock_);
  return InitDecoderSafe(codec_params, force_initialization);
}

int16_t ACMGenericCodec::ResetDecoder(int16_t payload_type) {
  WriteLockScoped lock(codec_wrapper_lock_);
  WriteLockScoped decoding(jitbuf_decode_lock_);
  // A decoder that was never made ready has nothing to reset, which counts as success.
  if (!decoder_exist_ || !decoder_initialized_) return 0;
  MorvaACMCodecParams params;
  DecoderParamsSafe(&params, static_cast<uint8_t>(payload_type));
  return InternalInitDecoder(&params);
}

int16_t ACMGenericCodec::SetVAD(bool enable_dtx, bool enable_vad, int32_t mode) {
  WriteLockScoped lock(codec_wrapper_lock_);
  return SetVADSafe(enable_dtx, enable_vad, mode);
}

int16_t ACMGenericCodec::SetBitRate(int32_t bitrate_bps) {
  WriteLockScoped lock(codec_wrapper_lock_);
  return SetBitRateSafe(bitrate_bps);
}

int16_t ACMGenericCodec::EncoderParams(MorvaACMCodecParams* params) {
  ReadLockScoped lock(codec_wrapper_lock_);
  if (encoder_initialized_) {
    *params = encoder_params_;
    // Works on the caller's copy, so the stored parameters used by a later reset stay as they
    // were.
    CurrentRate(params->codecInstant.rate);
    return 0;
  }
  ClearParams(params);
  Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
             "EncoderParamsSafe: error, encoder not initialized");
  return -1;
}

bool ACMGenericCodec::DecoderParams(MorvaACMCodecParams* params, uint8_t payload_type) {
  ReadLockScoped lock(codec_wrapper_lock_);
  return DecoderParamsSafe(params, payload_type);
}

bool ACMGenericCodec::DecoderInitialized() {
  ReadLockScoped lock(codec_wrapper_lock_);
  return decoder_initialized_;
}

bool ACMGenericCodec::EncoderInitialized() {
  ReadLockScoped lock(codec_wrapper_lock_);
  return encoder_initialized_;
}

int16_t ACMGenericCodec::SamplesLeftToEncode() {
  ReadLockScoped lock(codec_wrapper_lock_);
  // Counts samples of both channels: a 320-sample stereo frame with 320 samples stored still lacks
  // 320. More than a frame may be waiting, hence the floor at 0.
  const int missing = frame_len_smpl_ * num_channels_ - in_audio_ix_write_;
  return static_cast<int16_t>(std::max(missing, 0));
}

void ACMGenericCodec::SaveDecoderParam(const MorvaACMCodecParams* codec_params) {
  WriteLockScoped lock(codec_wrapper_lock_);
  SaveDecoderParamSafe(codec_params);
}

void ACMGenericCodec::SetIsMaster(bool is_master) {
  WriteLockScoped lock(codec_wrapper_lock_);
  is_master_ = is_master;
}

int32_t ACMGenericCodec::GetRedPayload(uint8_t* red_payload, int16_t* payload_bytes) {
  WriteLockScoped lock(codec_wrapper_lock_);
  return GetRedPayloadSafe(red_payload, payload_bytes);
}

int32_t ACMGenericCodec::GetEstimatedBandwidth() {
  WriteLockScoped lock(codec_wrapper_lock_);
  return GetEstimatedBandwidthSafe();
}

int32_t ACMGenericCodec::SetEstimatedBandwidth(int32_t estimated_bandwidth) {
  WriteLockScoped lock(codec_wrapper_lock_);
  return SetEstimatedBandwidthSafe(estimated_bandwidth);
}

int32_t ACMGenericCodec::ReplaceInternalDTX(bool replace_internal_dtx) {
  WriteLockScoped lock(codec_wrapper_lock_);
  return ReplaceInternalDTXSafe(replace_internal_dtx);
}

int32_t ACMGenericCodec::IsInternalDTXReplaced(bool* internal_dtx_replaced) {
  WriteLockScoped lock(codec_wrapper_lock_);
  return IsInternalDTXReplacedSafe(internal_dtx_replaced);
}

void ACMGenericCodec::DestructEncoder() {
  WriteLockScoped lock(codec_wrapper_lock_);
  DisableVAD();
  vad_mode_ = 0;
  dtx_enabled_ = false;
  // Freed directly, because DisableDTX returns early for a codec with its own DTX.
  FreeMemory(ptr_dtx_inst_);
  ptr_dtx_inst_ = nullptr;
  // Back to 8, the order the next EnableDTX gives the comfort-noise encoder unless it is set anew.
  num_lpc_params_ = 8;
  DestructEncoderSafe();
}

void ACMGenericCodec::DestructDecoder() {
  WriteLockScoped lock(codec_wrapper_lock_);
  // From here on no payload type matches the stored decoder parameters.
  decoder_params_.codecInstant.pltype = -1;
  DestructDecoderSafe();
}

// Asks the codec for its decoder entry and adds it to the jitter buffer. A codec may refuse until
// its decoder is initialised, as G.722 does, so InitDecoder belongs before this. The registered
// flag follows the latest attempt, so a failed repeat clears it.
int16_t ACMGenericCodec::RegisterInJitBuf(ACMJitBuf* jitbuf, const CodecInst& codec_inst) {
  WriteLockScoped lock(codec_wrapper_lock_);
  MorvaJitBuf_CodecDef codec_def;
  if (CodecDef(codec_def, codec_inst) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
               "RegisterInJitBuf: error, failed to register");
    registered_in_jitbuf_ = false;
    return -1;
  }
  if (jitbuf->AddCodec(&codec_def, is_master_) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
               "RegisterInJitBuf: error, failed to add codec");
    registered_in_jitbuf_ = false;
    return -1;
  }
  registered_in_jitbuf_ = true;
  return 0;
}

// Unlike the setters above, this takes no lock.
void ACMGenericCodec::SetUniqueID(uint32_t id) { unique_id_ = id; }

// ---------------------------------------------------------------------------
// Defaults of the hooks.

int16_t ACMGenericCodec::SetEncoderSampFreq(int16_t /*encoder_samp_freq_hz*/) {
  Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
             "It is asked for a change in smapling frequency while the current send-codec supports only one "
             "sampling rate.");
  return -1;
}

// Reads the rate from the object's table row. Block lengths, VAD splitting and the comfort-noise
// setup all depend on it, so a codec that can change its rate has to override this.
int32_t ACMGenericCodec::EncoderSampFreq(uint16_t* samp_freq_hz) {
  const int frequency = ACMCodecDB::CodecFreq(codec_id_);
  if (frequency < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
               "EncoderSampFreq: codec frequency is negative");
    return -1;
  }
  *samp_freq_hz = static_cast<uint16_t>(frequency);
  return 0;
}

// The base version sets nothing and answers -1, so a caller can try an iSAC setting on whichever
// codec is sending and learn that it did not apply. The iSAC calls below behave alike.
int32_t ACMGenericCodec::ConfigISACBandwidthEstimator(uint8_t /*init_frame_size_msec*/,
                                                      uint16_t /*init_rate_bps*/, bool /*enforce_frame_size*/) {
  Trace::Add(kTraceWarning, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
             "The send-codec is not iSAC, failed to config iSAC bandwidth estimator.");
  return -1;
}

int32_t ACMGenericCodec::SetISACMaxPayloadSize(uint16_t /*max_payload_len_bytes*/) {
  Trace::Add(kTraceWarning, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
             "The send-codec is not iSAC, failed to set iSAC max payload-size.");
  return -1;
}

int32_t ACMGenericCodec::SetISACMaxRate(uint32_t /*max_rate_bps*/) {
  Trace::Add(kTraceWarning, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
             "The send-codec is not iSAC, failed to set iSAC max rate.");
  return -1;
}

int16_t ACMGenericCodec::REDPayloadISAC(int32_t /*isac_rate*/, int16_t /*isac_bw_estimate*/, uint8_t* /*payload*/,
                                        int16_t* /*payload_len_bytes*/) {
  Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
             "Error: REDPayloadISAC is an iSAC specific function");
  return -1;
}

// Succeeds only for the payload type the decoder was last initialised or saved with; otherwise the
// caller gets cleared parameters and false.
bool ACMGenericCodec::DecoderParamsSafe(MorvaACMCodecParams* params, uint8_t payload_type) {
  if (decoder_initialized_ && payload_type == decoder_params_.codecInstant.pltype) {
    *params = decoder_params_;
    return true;
  }
  ClearParams(params);
  return false;
}

// A codec with a fixed rate accepts just the default rate of its table row, and success changes
// nothing.
int16_t ACMGenericCodec::SetBitRateSafe(int32_t bitrate_bps) {
  CodecInst codec;
  if (ACMCodecDB::Codec(codec_id_, &codec) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
               "SetBitRateSafe: error in ACMCodecDB::Codec");
    return -1;
  }
  if (codec.rate != bitrate_bps) {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
               "SetBitRateSafe: rate value is not acceptable");
    return -1;
  }
  return 0;
}

// Enough for a codec without an encoder state; one that owns a state overrides this to free it
// too, as ACMG722 does.
void ACMGenericCodec::DestructEncoderSafe() {
  encoder_exist_ = false;
  encoder_initialized_ = false;
}

void ACMGenericCodec::DestructDecoderSafe() {
  decoder_exist_ = false;
  decoder_initialized_ = false;
}

// For encoders that write 16-bit words. The number of samples given to the encoder and the
// distance the read index moves are separate arguments, and the result is in bytes. On failure the
// index stays where it was.
int16_t ACMGenericCodec::EncodeToWords(WordEncoder encoder, void* state, int16_t samples, int16_t consumed,
                                       uint8_t* bitstream, int16_t* bitstream_len_byte) {
  int16_t words[kAcmMaxInputSamples / 2];
  // The encoder would otherwise read past the end of the input buffer.
  if (samples > kAcmMaxInputSamples - in_audio_ix_read_) return -1;
  *bitstream_len_byte = encoder(state, in_audio_ + in_audio_ix_read_, samples, words);
  if (*bitstream_len_byte < 0) {
    *bitstream_len_byte = 0;
    return -1;
  }
  // Copied by bytes because EncodeSafe may pass a position at an odd offset, where words could not
  // be stored directly.
  std::memcpy(bitstream, words, static_cast<size_t>(*bitstream_len_byte));
  in_audio_ix_read_ = static_cast<int16_t>(in_audio_ix_read_ + consumed);
  return *bitstream_len_byte;
}

// Starts the encoder again with the parameters of the last successful initialisation.
int16_t ACMGenericCodec::InternalResetEncoder() { return InternalInitEncoder(&encoder_params_); }

void ACMGenericCodec::SaveDecoderParamSafe(const MorvaACMCodecParams* codec_params) {
  decoder_params_ = *codec_params;
}

int16_t ACMGenericCodec::EnableDTX() {
  // A codec with its own DTX must override this method: SetVADSafe takes the -1 as a failure and
  // stops before reaching its branch for such codecs.
  if (has_internal_dtx_) return -1;
  // Already on: the running noise encoder keeps its history.
  if (dtx_enabled_) return 0;
  if (MorvaCng_CreateEncoder(&ptr_dtx_inst_) < 0) {
    ptr_dtx_inst_ = nullptr;
    return -1;
  }
  uint16_t frequency = 0;
  if (EncoderSampFreq(&frequency) < 0 ||
      MorvaCng_InitEncoder(ptr_dtx_inst_, static_cast<int16_t>(frequency), kAcmSidIntervalMs,
                           num_lpc_params_) < 0) {
    // Undone completely, so the enabled flag is never set without a working noise encoder.
    FreeMemory(ptr_dtx_inst_);
    ptr_dtx_inst_ = nullptr;
    return -1;
  }
  dtx_enabled_ = true;
  return 0;
}

int16_t ACMGenericCodec::DisableDTX() {
  if (has_internal_dtx_) return -1;
  FreeMemory(ptr_dtx_inst_);
  ptr_dtx_inst_ = nullptr;
  dtx_enabled_ = false;
  return 0;
}

// ---------------------------------------------------------------------------
// The send side.

int32_t ACMGenericCodec::Add10MsDataSafe(uint32_t timestamp, const int16_t* data, uint16_t length_per_channel,
                                         uint8_t channels) {
  uint16_t frequency = 0;
  if (EncoderSampFreq(&frequency) < 0) return -1;
  // Also refused: a channel count outside 1..2 and a wrapper whose buffers
  // were never made. The copy below writes length times channels samples
  // into buffers sized for two channels, and through the buffer pointers.
  if (length_per_channel != frequency / 100 || in_audio_ == nullptr || in_timestamp_ == nullptr ||
      channels < 1 || channels > 2) {
    return -1;
  }
  const int block = length_per_channel * channels;
  if (timestamp == last_timestamp_) {
    // A repeated time stamp replaces the last block by stepping both indices back. If that block
    // has already been encoded there is nothing to take back, and the new one is simply appended.
    if (in_audio_ix_write_ >= block && in_timestamp_ix_write_ > 0) {
      in_audio_ix_write_ = static_cast<int16_t>(in_audio_ix_write_ - block);
      --in_timestamp_ix_write_;
      Trace::Add(kTraceDebug, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
                 "Adding 10ms with previous timestamp, overwriting the previous 10ms");
    } else {
      Trace::Add(kTraceDebug, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
                 "Adding 10ms with previous timestamp, this will sound bad");
    }
  }
  last_timestamp_ = timestamp;

  if (in_audio_ix_write_ + block > kAcmMaxInputSamples) {
    // The oldest samples give way to the new ones. With room for 100 samples and a block of 160,
    // 60 are dropped from the front.
    const int missed = in_audio_ix_write_ + block - kAcmMaxInputSamples;
    // Moves exactly the stored samples that survive, and has to run before the new block is
    // written over the tail.
    std::memmove(in_audio_, in_audio_ + missed, sizeof(int16_t) * static_cast<size_t>(kAcmMaxInputSamples - block));
    std::memcpy(in_audio_ + kAcmMaxInputSamples - block, data, sizeof(int16_t) * static_cast<size_t>(block));
    // Drop the time stamps of the whole blocks that went, and as many more
    // as the buffer of time stamps needs for the new one.
    int dropped = (missed / channels) * 100 / frequency;
    // The sum before gives whole blocks only: 320 stereo samples at 16 kHz are one block, while 60
    // mono samples are none, so a partly lost block keeps its stamp. The extra 1 leaves a slot for
    // the new stamp.
    dropped = std::max(dropped, in_timestamp_ix_write_ + 1 - kAcmMaxTimestamps);
    // No more can be dropped than are stored, or the move below would get a negative length.
    dropped = std::min<int>(dropped, in_timestamp_ix_write_);
    std::memmove(in_timestamp_, in_timestamp_ + dropped,
                 sizeof(uint32_t) * static_cast<size_t>(in_timestamp_ix_write_ - dropped));
    in_timestamp_ix_write_ = static_cast<int16_t>(in_timestamp_ix_write_ - dropped);
    in_timestamp_[in_timestamp_ix_write_++] = timestamp;
    num_missed_samples_ += static_cast<uint32_t>(missed);
    in_audio_ix_write_ = kAcmMaxInputSamples;
    is_audio_buff_fresh_ = false;
    return -missed;
  }
  std::memcpy(in_audio_ + in_audio_ix_write_, data, sizeof(int16_t) * static_cast<size_t>(block));
  in_audio_ix_write_ = static_cast<int16_t>(in_audio_ix_write_ + block);
  // The two buffers have separate limits, so the stamps can be full while the audio still fits.
  // The oldest stamp then goes and the others move down.
  if (in_timestamp_ix_write_ >= kAcmMaxTimestamps) {
    std::memmove(in_timestamp_, in_timestamp_ + 1, sizeof(uint32_t) * (kAcmMaxTimestamps - 1));
    in_timestamp_ix_write_ = kAcmMaxTimestamps - 1;
  }
  in_timestamp_[in_timestamp_ix_write_++] = timestamp;
  is_audio_buff_fresh_ = false;
  return 0;
}

// Encodes at most one frame from the front of the buffer. Returns the number of bytes, 0 while a
// frame is incomplete, or -1. The encoding type tells the caller how to treat the bytes, so a
// positive result alone does not mean there is a payload to send.
int16_t ACMGenericCodec::EncodeSafe(uint8_t* bitstream, int16_t* bitstream_len_byte, uint32_t* timestamp,
                                    ACMEncodingType* encoding_type) {
  const int32_t id = static_cast<int32_t>(unique_id_);
  if (in_audio_ix_write_ < frame_len_smpl_ * num_channels_ || in_audio_ == nullptr) {
    *timestamp = 0;
    *bitstream_len_byte = 0;
    *encoding_type = kNoEncoding;
    return 0;
  }
  const int basic_block = ACMCodecDB::BasicCodingBlock(codec_id_);
  if (basic_block < 0 || !encoder_exist_ || !encoder_initialized_) {
    *timestamp = 0;
    *bitstream_len_byte = 0;
    *encoding_type = kNoEncoding;
    Trace::Add(kTraceError, kTraceAudioCoding, id, "EncodeSafe: error, basic coding sample block is negative");
    return -1;
  }
  // Each call ends by moving leftover audio to the front, so the frame and its time stamp sit at
  // index 0.
  in_audio_ix_read_ = 0;
  *timestamp = in_timestamp_[0];

  int16_t status = 0;
  int16_t dtx_processed = 0;
  // There are three outcomes: a negative status is an error, a positive dtx_processed means
  // comfort noise has replaced that many samples, and otherwise the codec still has to encode the
  // frame.
  status = ProcessFrameVADDTX(bitstream, bitstream_len_byte, &dtx_processed);
  uint16_t frequency = 0;
  if (status < 0) {
    *timestamp = 0;
    *bitstream_len_byte = 0;
    *encoding_type = kNoEncoding;
  } else if (dtx_processed > 0) {
    // Recorded as read, so the common clean-up below removes these samples as well.
    in_audio_ix_read_ = dtx_processed;
    EncoderSampFreq(&frequency);
    // The sampling rate picks the type, so the caller can tell which comfort-noise payload it has.
    switch (frequency) {
      case 8000:
        *encoding_type = kPassiveDTXNB;
        break;
      case 16000:
        *encoding_type = kPassiveDTXWB;
        break;
      case 32000:
        *encoding_type = kPassiveDTXSWB;
        break;
      default:
        status = -1;
        Trace::Add(kTraceError, kTraceAudioCoding, id, "EncodeSafe: Wrong sampling frequency for DTX.");
        break;
    }
    // A length of 0 would look the same as an incomplete frame, so a pause is reported as one byte
    // with kNoEncoding.
    if (*bitstream_len_byte == 0 && (sent_cn_previous_ || in_audio_ix_write_ - in_audio_ix_read_ <= 0)) {
      // Nothing to send: an empty frame marks the pause.
      *bitstream_len_byte = 1;
      *encoding_type = kNoEncoding;
    }
    sent_cn_previous_ = true;
  } else {
    sent_cn_previous_ = false;
    if (basic_block == 0) {
      // The codec itself must move the read index past the frame; the clean-up relies on it.
      status = InternalEncode(bitstream, bitstream_len_byte);
      if (status < 0) {
        Trace::Add(kTraceError, kTraceAudioCoding, id, "EncodeSafe: error in internalEncode");
        *bitstream_len_byte = 0;
        *encoding_type = kNoEncoding;
      }
    } else {
      // The codec takes its basic block a call.
      int16_t total = 0;
      // A codec that reads 160 samples a call needs three calls for a 480-sample frame, each
      // writing after the bytes of the one before.
      while (in_audio_ix_read_ < frame_len_smpl_) {
        const int16_t read_before = in_audio_ix_read_;
        int16_t piece = 0;
        status = InternalEncode(bitstream + total, &piece);
        // Capped one above the limit: the sum stays within 16 bits and is still recognised as too
        // long.
        if (status >= 0) total = static_cast<int16_t>(std::min<int>(total + piece, kAcmMaxPayloadBytes + 1));
        // A call that does not move the read index would repeat forever, so it is treated as an
        // error.
        if (status < 0 || total > kAcmMaxPayloadBytes || in_audio_ix_read_ <= read_before) {
          Trace::Add(kTraceError, kTraceAudioCoding, id, "EncodeSafe: error in InternalEncode");
          total = 0;
          status = -1;
          break;
        }
      }
      *bitstream_len_byte = total;
      if (status < 0) *encoding_type = kNoEncoding;
    }
    // Only the label of the first voice-detector block decides between active and passive, even
    // when the frame was judged in two.
    if (status >= 0) {
      *encoding_type = vad_label_[0] == 1 ? kActiveNormalEncoded : kPassiveNormalEncoded;
      if (*bitstream_len_byte == 0 && in_audio_ix_write_ - in_audio_ix_read_ <= 0) {
        *bitstream_len_byte = 1;
        *encoding_type = kNoEncoding;
      }
    }
  }

  // Take what was consumed out of the buffer.
  if (EncoderSampFreq(&frequency) == 0 && frequency > 0 && num_channels_ > 0) {
    // Time stamps leave together with their audio: 640 stereo samples at 16 kHz are 320 per
    // channel, two blocks of 10 ms.
    int consumed_blocks = (in_audio_ix_read_ / num_channels_) * 100 / frequency;
    // Stamps may have been dropped when the buffer overflowed, so fewer can be left than blocks
    // read.
    consumed_blocks = std::min<int>(consumed_blocks, in_timestamp_ix_write_);
    if (consumed_blocks > 0) {
      std::memmove(in_timestamp_, in_timestamp_ + consumed_blocks,
                   sizeof(uint32_t) * static_cast<size_t>(in_timestamp_ix_write_ - consumed_blocks));
      in_timestamp_ix_write_ = static_cast<int16_t>(in_timestamp_ix_write_ - consumed_blocks);
    }
  }
  // This runs after errors too. If a failure left the read index at 0, nothing is removed and the
  // next call tries the same frame again.
  const int read = std::min<int>(in_audio_ix_read_, in_audio_ix_write_);
  std::memmove(in_audio_, in_audio_ + read, sizeof(int16_t) * static_cast<size_t>(in_audio_ix_write_ - read));
  in_audio_ix_write_ = static_cast<int16_t>(in_audio_ix_write_ - read);
  in_audio_ix_read_ = 0;
  last_encoded_timestamp_ = *timestamp;
  return status < 0 ? -1 : *bitstream_len_byte;
}

// Judges the frame in up to two blocks and, with DTX on, codes a passive start as comfort noise.
// The result is negative on failure; samples_processed, counted over both channels, is above 0
// only if comfort noise replaced the audio.
int16_t ACMGenericCodec::ProcessFrameVADDTX(uint8_t* bitstream, int16_t* bitstream_len_byte,
                                            int16_t* samples_processed) {
  if (!vad_enabled_) {
    std::fill(std::begin(vad_label_), std::end(vad_label_), 1);
    *samples_processed = 0;
    return 0;
  }
  uint16_t frequency = 0;
  if (EncoderSampFreq(&frequency) < 0 || frequency < 100) return -1;
  const int samples_10ms = frequency / 100;
  const int frame_ms = frame_len_smpl_ * 1000 / frequency;
  // A frame of up to 30 ms is one block, 40 ms is split evenly into 20 and 20, and longer ones
  // into 30 and the rest: 60 ms gives 30 and 30.
  int blocks_ms[2] = {frame_ms, 0};
  if (frame_ms == 40) {
    blocks_ms[0] = 20;
    blocks_ms[1] = 20;
  } else if (frame_ms > 30) {
    blocks_ms[0] = 30;
    blocks_ms[1] = frame_ms - 30;
  }
  int16_t audio[kAcmMaxVadSamples];
  int offset = 0;
  int16_t status = 0;
  *samples_processed = 0;
  for (int i = 0; i < 2 && blocks_ms[i] > 0; ++i) {
    // A 30 ms block at 16 kHz is 480 samples; the cap keeps longer remainders within the local
    // array.
    const int length = std::min(blocks_ms[i] * samples_10ms / 10, kAcmMaxVadSamples);
    if (num_channels_ == 2) {
      for (int k = 0; k < length; ++k) {
        // The detector takes one channel, so stereo is averaged. The sum is formed as an int and
        // cannot overflow 16 bits.
        audio[k] = static_cast<int16_t>((in_audio_[2 * (offset + k)] + in_audio_[2 * (offset + k) + 1]) / 2);
      }
    } else {
      std::memcpy(audio, in_audio_ + offset, sizeof(int16_t) * static_cast<size_t>(length));
    }
    status = static_cast<int16_t>(MorvaVad_Process(ptr_vad_inst_, frequency, audio, length));
    vad_label_[i] = status;
    if (status < 0) {
      *samples_processed = static_cast<int16_t>(*samples_processed + length);
      return -1;
    }
    *samples_processed = 0;
    // Comfort noise only when the frame starts passive: otherwise the whole
    // frame is coded and a descriptor would come with speech.
    if (status == 0 && i == 0 && dtx_enabled_ && !has_internal_dtx_) {
      *bitstream_len_byte = 0;
      // The noise encoder takes 10 ms at a time. Each call writes to the same place while the
      // lengths add up, which works only as long as no more than one call per block produces a
      // descriptor.
      for (int piece = 0; piece < length / samples_10ms; ++piece) {
        int16_t sid_length = 0;
        if (MorvaCng_Encode(ptr_dtx_inst_, audio + piece * samples_10ms, static_cast<int16_t>(samples_10ms),
                            bitstream, &sid_length, 0) < 0) {
          return -1;
        }
        *bitstream_len_byte = static_cast<int16_t>(*bitstream_len_byte + sid_length);
        *samples_processed = static_cast<int16_t>(*samples_processed + num_channels_ * samples_10ms);
      }
      // If the pieces did not cover the block, the codec takes the frame instead: 400 samples at
      // 16 kHz make two pieces of 160, leaving 80 uncovered.
      if (*samples_processed != num_channels_ * length) *samples_processed = 0;
    }
    // Comfort noise takes the first block only. The second part of a 60 ms frame stays in the
    // buffer and begins the next frame.
    if (*samples_processed > 0) return status;
    offset += length;
  }
  return status;
}

// Does nothing if an encoder exists. A newly made one counts as uninitialised until
// InitEncoderSafe has set it up, and a failed creation leaves the object without an encoder.
int16_t ACMGenericCodec::CreateEncoder() {
  int16_t status = 0;
  if (!encoder_exist_) {
    status = InternalCreateEncoder();
    encoder_initialized_ = false;
  }
  if (status < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
               "CreateEncoder: error in internal create encoder");
    encoder_exist_ = false;
  } else {
    encoder_exist_ = true;
  }
  return status;
}

// Follows the same rules as CreateEncoder, for the decoder.
int16_t ACMGenericCodec::CreateDecoder() {
  int16_t status = 0;
  if (!decoder_exist_) {
    status = InternalCreateDecoder();
    decoder_initialized_ = false;
  }
  if (status < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
               "CreateDecoder: error in internal create decoder");
    decoder_exist_ = false;
  } else {
    decoder_exist_ = true;
  }
  return status;
}

// Checks the parameters, creates and initialises the encoder, then allocates the buffers and sets
// VAD and DTX. The final step may return 1, so callers must test for a negative value rather than
// for non-zero.
int16_t ACMGenericCodec::InitEncoderSafe(MorvaACMCodecParams* codec_params, bool force_initialization) {
  const int32_t id = static_cast<int32_t>(unique_id_);
  int mirror_id = -1;
  const int codec_number = ACMCodecDB::CodecNumber(codec_params->codecInstant, &mirror_id);
  if (codec_number < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id, "InitEncoderSafe: error, codec number negative");
    return -1;
  }
  // The mirror lets one iSAC object serve both its rows: at 32000 Hz the codec number is 1, yet an
  // object numbered 0 accepts it. A negative codec_id_ accepts every codec.
  if (codec_id_ >= 0 && codec_id_ != codec_number && codec_id_ != mirror_id) {
    Trace::Add(kTraceError, kTraceAudioCoding, id,
               "InitEncoderSafe: current codec is not the same as the one given by codecParams");
    return -1;
  }
  if (!CanChangeEncodingParam(codec_params->codecInstant)) {
    Trace::Add(kTraceError, kTraceAudioCoding, id, "InitEncoderSafe: cannot change encoding parameters");
    return -1;
  }
  // Without force, new parameters are checked but not applied to an encoder that is already
  // running.
  if (encoder_initialized_ && !force_initialization) return 0;
  if (!encoder_exist_ && CreateEncoder() < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id, "InitEncoderSafe: cannot create encoder");
    return -1;
  }
  // Set before the codec is initialised and kept if that fails; encoder_initialized_ then stops
  // EncodeSafe from using them.
  frame_len_smpl_ = static_cast<int16_t>(codec_params->codecInstant.pacsize);
  num_channels_ = static_cast<uint16_t>(codec_params->codecInstant.channels);
  if (InternalInitEncoder(codec_params) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id, "InitEncoderSafe: error in init encoder");
    encoder_initialized_ = false;
    return -1;
  }
  // Stored only after success, because a reset initialises the codec from this copy.
  encoder_params_ = *codec_params;
  encoder_initialized_ = true;
  // Buffers are allocated once and keep their audio over later initialisations. If this fails,
  // Add10MsDataSafe refuses audio while either pointer is null.
  if (in_audio_ == nullptr) {
    in_audio_ = static_cast<int16_t*>(std::calloc(kAcmMaxInputSamples, sizeof(int16_t)));
    if (in_audio_ == nullptr) return -1;
  }
  if (in_timestamp_ == nullptr) {
    in_timestamp_ = static_cast<uint32_t*>(std::calloc(kAcmMaxTimestamps, sizeof(uint32_t)));
    if (in_timestamp_ == nullptr) return -1;
  }
  is_audio_buff_fresh_ = true;
  return SetVADSafe(codec_params->enableDTX, codec_params->enableVAD, codec_params->vadMode);
}

int16_t ACMGenericCodec::InitDecoderSafe(MorvaACMCodecParams* codec_params, bool force_initialization) {
  const int32_t id = static_cast<int32_t>(unique_id_);
  int mirror_id = -1;
  // Packet size and rate are not checked here, so parameters that InitEncoderSafe would refuse can
  // still set up a decoder.
  const int codec_number = ACMCodecDB::ReceiverCodecNumber(codec_params->codecInstant, &mirror_id);
  if (codec_number < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id, "InitDecoderSafe: error, invalid codec number");
    return -1;
  }
  if (codec_id_ >= 0 && codec_id_ != codec_number && codec_id_ != mirror_id) {
    Trace::Add(kTraceError, kTraceAudioCoding, id,
               "InitDecoderSafe: current codec is not the same as the one given by codecParams");
    return -1;
  }
  if (decoder_initialized_ && !force_initialization) return 0;
  if (!decoder_exist_ && CreateDecoder() < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id, "InitDecoderSafe: cannot create decoder");
    return -1;
  }
  if (InternalInitDecoder(codec_params) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id, "InitDecoderSafe: cannot init decoder");
    decoder_initialized_ = false;
    return -1;
  }
  // Kept only after success, so lookups by payload type do not find parameters the decoder
  // refused.
  SaveDecoderParamSafe(codec_params);
  decoder_initialized_ = true;
  return 0;
}

// Discards waiting audio, restarts the codec and rebuilds VAD and DTX with their former settings.
// An encoder that is not ready counts as success. The buffers are emptied first, so the audio is
// gone even if the codec fails to restart.
int16_t ACMGenericCodec::ResetEncoderSafe() {
  if (!encoder_exist_ || !encoder_initialized_) return 0;
  in_audio_ix_write_ = 0;
  in_audio_ix_read_ = 0;
  in_timestamp_ix_write_ = 0;
  num_missed_samples_ = 0;
  is_audio_buff_fresh_ = true;
  if (in_audio_ != nullptr) std::memset(in_audio_, 0, sizeof(int16_t) * kAcmMaxInputSamples);
  if (in_timestamp_ != nullptr) std::memset(in_timestamp_, 0, sizeof(uint32_t) * kAcmMaxTimestamps);
  // Saved now, because the steps below switch both off before they are set up again.
  const bool enable_dtx = dtx_enabled_;
  const bool enable_vad = vad_enabled_;
  const int32_t mode = vad_mode_;
  if (InternalResetEncoder() < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, static_cast<int32_t>(unique_id_),
               "ResetEncoderSafe: error in reset encoder");
    return -1;
  }
  // Both are dropped first: EnableDTX and EnableVAD keep an instance that is already running, and
  // with it the history of the old audio.
  DisableDTX();
  DisableVAD();
  return SetVADSafe(enable_dtx, enable_vad, mode);
}

// Returns 0 when the settings are as asked, 1 when DTX forced the VAD on without a request, and -1
// on failure.
int16_t ACMGenericCodec::SetVADSafe(bool enable_dtx, bool enable_vad, int32_t mode) {
  const int32_t id = static_cast<int32_t>(unique_id_);
  if (enable_dtx) {
    if (EnableDTX() < 0) {
      Trace::Add(kTraceError, kTraceAudioCoding, id, "SetVADSafe: error in enable DTX");
      return -1;
    }
    if (has_internal_dtx_) {
      // The codec detects voice itself; our VAD only labels the frames.
      vad_mode_ = mode;
      if (enable_vad) return EnableVAD(mode);
      DisableVAD();
      return 0;
    }
    // DTX needs the VAD.
    const bool vad_was_on = vad_enabled_;
    if (EnableVAD(mode) < 0) {
      // DTX is taken back only if the VAD was off before; with a detector still running, DTX can
      // go on working.
      if (!vad_was_on) DisableDTX();
      Trace::Add(kTraceError, kTraceAudioCoding, id, "SetVADSafe: error in enable VAD");
      return -1;
    }
    return enable_vad ? 0 : 1;
  }
  // Switched off even if the VAD stays on, in which case frames are still labelled active or
  // passive.
  DisableDTX();
  if (enable_vad) return EnableVAD(mode) < 0 ? -1 : 0;
  DisableVAD();
  return 0;
}

// Accepts modes 0 to 3. If the VAD is already on, only its mode changes and its history is kept.
int16_t ACMGenericCodec::EnableVAD(int32_t mode) {
  const int32_t id = static_cast<int32_t>(unique_id_);
  if (mode < 0 || mode > 3) {
    Trace::Add(kTraceError, kTraceAudioCoding, id, "EnableVAD: error in VAD mode range");
    return -1;
  }
  const bool created = !vad_enabled_;
  if (created) {
    if (MorvaVad_Create(&ptr_vad_inst_) < 0) {
      ptr_vad_inst_ = nullptr;
      Trace::Add(kTraceError, kTraceAudioCoding, id, "EnableVAD: error in create VAD");
      return -1;
    }
    if (MorvaVad_Init(ptr_vad_inst_) < 0) {
      MorvaVad_Free(ptr_vad_inst_);
      ptr_vad_inst_ = nullptr;
      Trace::Add(kTraceError, kTraceAudioCoding, id, "EnableVAD: error in init VAD");
      return -1;
    }
  }
  if (MorvaVad_set_mode(ptr_vad_inst_, mode) < 0) {
    // A detector made in this call is freed again; one that was running before stays on with its
    // stored mode.
    if (created) {
      MorvaVad_Free(ptr_vad_inst_);
      ptr_vad_inst_ = nullptr;
    }
    Trace::Add(kTraceDebug, kTraceAudioCoding, id, "EnableVAD: failed to set the VAD mode");
    return -1;
  }
  // Recorded last, so an enabled flag always comes with an initialised detector and an accepted
  // mode.
  vad_mode_ = mode;
  vad_enabled_ = true;
  return 0;
}

// The labels are not touched here; ProcessFrameVADDTX sets them back to active at the next frame.
void ACMGenericCodec::DisableVAD() {
  MorvaVad_Free(ptr_vad_inst_);
  ptr_vad_inst_ = nullptr;
  vad_enabled_ = false;
}

}  // namespace morva
