// The channel's send path: each 10 ms capture block through the file,
// mute, the input hook, in-band DTMF and the level estimate into the audio
// coding module, and each payload it hands back into the RTP/RTCP module;
// with the send-side settings.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "morva/audio_processing/audio_processing.h"
#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/system/trace.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/module_factories.h"
#include "morva/voice_engine/output_mixer.h"
#include "morva/voice_engine/utility/audio_frame_operations.h"

namespace morva {
namespace voe {

// Starts the work on a block: the frame is assigned into audio_frame_, and the later steps change
// the samples there, so the caller's const frame stays as it was. PrepareEncodeAndSend() and then
// EncodeAndSend() are to follow for the same block, since both read this one member.
int32_t Channel::Demultiplex(const AudioFrame& audio_frame) {
  Trace::Add(kTraceStream, kTraceVoice, Id(), "Channel::Demultiplex()");
  audio_frame_ = audio_frame;
  audio_frame_.id_ = channel_id_;
  return 0;
}

// The order of the steps decides who hears what: the hook gets the file audio and the effect of
// mute but not the tone, and the level is measured after the tone is in. Returns -1 for a frame
// without samples, or when the level estimator cannot be set to the frame's format.
int32_t Channel::PrepareEncodeAndSend(int mixing_frequency) {
  Trace::Add(kTraceStream, kTraceVoice, Id(), "Channel::PrepareEncodeAndSend()");
  // EncodeAndSend() makes the same test, so a caller that goes on after this -1 still encodes
  // nothing.
  if (audio_frame_.samples_per_channel_ == 0) {
    Trace::Add(kTraceWarning, kTraceVoice, Id(), "Channel::PrepareEncodeAndSend() invalid audio frame");
    return -1;
  }
  bool input_file_playing;
  {
    // The inner scope holds the file lock just long enough to copy the flag. The mixing below runs
    // without this lock and goes by the copy, even if the flag changes in between.
    CriticalSectionScoped cs(file_crit_sect_.get());
    input_file_playing = input_file_playing_;
  }
  // The file enters before mute, so muting silences it too.
  if (input_file_playing) MixOrReplaceAudioWithFile(mixing_frequency);
  if (mute_) AudioFrameOperations::Mute(audio_frame_);
  if (input_external_media_) {
    // Registering and deregistering take the same lock, so the pointer cannot change between the
    // test and the call. Process() runs with the lock held: a DeRegisterExternalMediaProcessing()
    // from another thread waits until a running call has ended, and after that the object is no
    // longer called from here.
    CriticalSectionScoped cs(callback_crit_sect_.get());
    // The flag was read before the lock was taken, so a deregistration may have come in between;
    // the pointer decides.
    if (input_external_media_callback_ptr_ != nullptr) {
      input_external_media_callback_ptr_->Process(
          channel_id_, kRecordingPerChannel, audio_frame_.data_, audio_frame_.samples_per_channel_,
          audio_frame_.sample_rate_hz_, audio_frame_.num_channels_ == 2);
    }
  }
  // Tones go in after mute: they are sent even while muted.
  InsertInbandDtmfTone();
  // The flag alone is not enough to go by: the object is first made in
  // SetRTPAudioLevelIndicationStatus() and is kept when the indication is switched off again.
  if (include_audio_level_indication_ && rtp_audioproc_ != nullptr) {
    // The setter runs just when the rate differs, thanks to the short circuit. After a run of 8000
    // Hz frames, the first 16000 Hz frame sets the new rate once and the next ones skip the call.
    if (rtp_audioproc_->sample_rate_hz() != audio_frame_.sample_rate_hz_ &&
        rtp_audioproc_->set_sample_rate_hz(audio_frame_.sample_rate_hz_) != AudioProcessing::kNoError) {
      Trace::Add(kTraceWarning, kTraceVoice, Id(), "Error setting AudioProcessing sample rate");
      return -1;
    }
    // Input and output get the same channel count because the frame is processed in place.
    if (rtp_audioproc_->num_input_channels() != audio_frame_.num_channels_ &&
        rtp_audioproc_->set_num_channels(audio_frame_.num_channels_, audio_frame_.num_channels_) !=
            AudioProcessing::kNoError) {
      Trace::Add(kTraceWarning, kTraceVoice, Id(), "Error setting AudioProcessing channels");
      return -1;
    }
    // Only the level estimator runs; what it measures is what is encoded.
    rtp_audioproc_->ProcessStream(&audio_frame_);
  }
  return 0;
}

// Hands the prepared frame to the coding module. The stamp it gets is the count of samples per
// channel taken before it: with 160-sample frames, 0, 160, 320 and so on.
int32_t Channel::EncodeAndSend() {
  Trace::Add(kTraceStream, kTraceVoice, Id(), "Channel::EncodeAndSend()");
  if (audio_frame_.samples_per_channel_ == 0) {
    Trace::Add(kTraceWarning, kTraceVoice, Id(), "Channel::EncodeAndSend() invalid audio frame");
    return -1;
  }
  audio_frame_.id_ = channel_id_;
  audio_frame_.timestamp_ = time_stamp_;
  // On a refusal the method returns before the stamp moves, so the next frame takes the same
  // stamp. A frame refused at 640 is followed by another one at 640, and the stream shows no gap.
  if (audio_coding_module_->Add10MsData(audio_frame_) != 0) {
    Trace::Add(kTraceError, kTraceVoice, Id(), "Channel::EncodeAndSend() ACM encoding failed");
    return -1;
  }
  // Counts samples per channel, so a stereo frame moves the stamp as far as a mono one: 160 for 10
  // ms at 16 kHz. The unsigned sum wraps past 2^32 to 0, as RTP time stamps do.
  time_stamp_ += static_cast<uint32_t>(audio_frame_.samples_per_channel_);
  return audio_coding_module_->Process();
}

// Starts a queued tone if the generator is free, then writes 10 ms of the running tone over the
// frame. Returns 0 when there is no tone to write. When the generator fails it returns -1 before
// touching the samples, and PrepareEncodeAndSend() goes on with the frame unchanged.
int32_t Channel::InsertInbandDtmfTone() {
  // A queued tone waits until the running one has ended and the delay since then is above 100.
  // Frames without a tone feed that delay through UpdateDelaySinceLastTone() below, so two queued
  // events stay apart as separate key presses.
  if (inband_dtmf_queue_.PendingDtmf() && !inband_dtmf_generator_.IsAddingTone() &&
      inband_dtmf_generator_.DelaySinceLastTone() > 100) {
    uint16_t length_ms = 0;
    uint8_t attenuation_db = 0;
    const int8_t event_code = inband_dtmf_queue_.NextDtmf(&length_ms, &attenuation_db);
    // A negative code means the queue gave no event. The sign has to be tested before the cast,
    // which would turn -1 into event 255.
    if (event_code >= 0) {
      inband_dtmf_generator_.AddTone(static_cast<uint8_t>(event_code), length_ms, attenuation_db);
      if (play_inband_dtmf_tone_) {
        // The local copy of the tone is 80 ms shorter than the one sent: an event of 200 ms is
        // played for 120 ms.
        output_mixer_->PlayDtmfTone(static_cast<uint8_t>(event_code), length_ms - 80, attenuation_db);
      }
    }
  }
  // Tested again because AddTone() above may just have started a tone, whose first 10 ms then go
  // into this same frame. Without one, this frame counts towards the pause before the next.
  if (!inband_dtmf_generator_.IsAddingTone()) {
    inband_dtmf_generator_.UpdateDelaySinceLastTone();
    return 0;
  }
  // Room for 10 ms of one channel at the highest rate of the generator; tone_samples tells how
  // much of it was filled.
  int16_t tone[DtmfInband::kMaxFrameSamples];
  uint16_t tone_samples = 0;
  if (inband_dtmf_generator_.Get10msToneAtRate(audio_frame_.sample_rate_hz_, tone, tone_samples) ==
      -1) {
    Trace::Add(kTraceWarning, kTraceVoice, Id(),
               "Channel::EncodeAndSend() inserting Dtmf failed");
    return -1;
  }
  // The smaller count keeps the loop inside both buffers, should the tone and the frame differ in
  // length.
  const int samples = std::min<int>(audio_frame_.samples_per_channel_, tone_samples);
  for (int i = 0; i < samples; ++i) {
    for (int k = 0; k < audio_frame_.num_channels_; ++k) {
      // The tone replaces the captured sample instead of being added to it, which is why no
      // microphone sound is left under it. The mono tone goes to each interleaved channel: in
      // stereo, tone[3] lands in data_[6] and data_[7].
      audio_frame_.data_[i * audio_frame_.num_channels_ + k] = tone[i];
    }
  }
  return 0;
}

// Sends one encoded payload. The level goes to the RTP module before the payload, so that the
// packet built from that payload can carry it. Returns -1, with the last error set, when the
// module refuses the payload.
int32_t Channel::SendData(FrameType frame_type, uint8_t payload_type, uint32_t time_stamp,
                          const uint8_t* payload_data, uint16_t payload_size,
                          const RTPFragmentationHeader* fragmentation) {
  Trace::Add(kTraceStream, kTraceVoice, Id(),
             "Channel::SendData(frameType=%u, payloadType=%u, timeStamp=%u, payloadSize=%u, "
             "fragmentation=%p)",
             static_cast<unsigned>(frame_type), payload_type, time_stamp, payload_size,
             static_cast<const void*>(fragmentation));
  if (include_audio_level_indication_ && rtp_audioproc_ != nullptr) {
    const int level = rtp_audioproc_->level_estimator()->RMS();
    // A negative result is not a level and is not passed on; the test must precede the cast, which
    // would make a large level of it.
    if (level >= 0) rtp_rtcp_module_->SetAudioLevel(static_cast<uint8_t>(level));
  }
  if (rtp_rtcp_module_->SendOutgoingData(frame_type, static_cast<int8_t>(payload_type), time_stamp,
                                         payload_data, payload_size, fragmentation) == -1) {
    SetLastError(VE_RTP_RTCP_MODULE_ERROR, kTraceWarning,
                 "Channel::SendData() failed to send data to RTP/RTCP module");
    return -1;
  }
  // Stored after the module has accepted the payload, so these two describe the last payload that
  // went through. InsertExtraRTPPacket() borrows them for its own packet.
  last_local_time_stamp_ = time_stamp;
  last_payload_type_ = payload_type;
  return 0;
}

int32_t Channel::InFrameType(int16_t frame_type) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::InFrameType(frameType=%d)", frame_type);
  CriticalSectionScoped cs(callback_crit_sect_.get());
  // Reduces the type to a yes or no: 1 stays 1, while 0, 2 and 3 become 0.
  // VoiceActivityIndicator() returns the stored value, that is, the activity of the latest frame
  // reported here.
  send_frame_type_ = frame_type == 1 ? 1 : 0;
  return 0;
}

int32_t Channel::VoiceActivityIndicator(int& activity) {
  activity = send_frame_type_;
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::VoiceActivityIndicator(indicator=%d)",
             activity);
  return 0;
}

// Sets the codec in the coding module first and then in the RTP module, and stops at the first
// failure; what an earlier step registered stays registered. Failures are traced here without
// setting the last error.
int32_t Channel::SetSendCodec(const CodecInst& codec) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetSendCodec()");
  if (audio_coding_module_->RegisterSendCodec(codec) != 0) {
    Trace::Add(kTraceError, kTraceVoice, Id(), "SetSendCodec() failed to register codec to ACM");
    return -1;
  }
  if (rtp_rtcp_module_->RegisterSendPayload(codec) != 0) {
    // The payload number may still belong to an earlier codec. It is freed and the registration
    // tried once more; the second attempt alone decides, so the result of the removal is not
    // looked at.
    rtp_rtcp_module_->DeRegisterSendPayload(static_cast<int8_t>(codec.pltype));
    if (rtp_rtcp_module_->RegisterSendPayload(codec) != 0) {
      Trace::Add(kTraceError, kTraceVoice, Id(),
                 "SetSendCodec() failed to register codec to RTP/RTCP module");
      return -1;
    }
  }
  // The size is in samples: 160 for 20 ms of PCMU at 8000 Hz.
  if (rtp_rtcp_module_->SetAudioPacketSize(static_cast<uint16_t>(codec.pacsize)) != 0) {
    Trace::Add(kTraceError, kTraceVoice, Id(), "SetSendCodec() failed to set audio packet size");
    return -1;
  }
  return 0;
}

int32_t Channel::GetSendCodec(CodecInst& codec) {
  return audio_coding_module_->SendCodec(codec);
}

// Takes the comfort noise entry from the codec table, gives it the caller's payload type and
// registers it like a send codec, in the coding module and then the RTP module.
int32_t Channel::SetSendCNPayloadType(int type, int frequency) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetSendCNPayloadType()");
  // Only the wide bands name a rate; any other means any rate.
  if (frequency != 32000 && frequency != 16000) frequency = -1;
  CodecInst codec;
  // The -1 leaves the choice of rate to the table, so 8000 and 44100 ask for the same entry, while
  // 16000 and 32000 ask for their own.
  if (AudioCodingFunctions().codec_by_name("CN", codec, frequency, 1) == -1) {
    SetLastError(VE_AUDIO_CODING_MODULE_ERROR, kTraceError,
                 "SetSendCNPayloadType() failed to retrieve default CN codec settings");
    return -1;
  }
  codec.pltype = type;
  if (audio_coding_module_->RegisterSendCodec(codec) != 0) {
    SetLastError(VE_AUDIO_CODING_MODULE_ERROR, kTraceError,
                 "SetSendCNPayloadType() failed to register CN to ACM");
    return -1;
  }
  if (rtp_rtcp_module_->RegisterSendPayload(codec) != 0) {
    // The same second attempt as in SetSendCodec(): free the payload number, then register again.
    rtp_rtcp_module_->DeRegisterSendPayload(static_cast<int8_t>(codec.pltype));
    if (rtp_rtcp_module_->RegisterSendPayload(codec) != 0) {
      SetLastError(VE_RTP_RTCP_MODULE_ERROR, kTraceError,
                   "SetSendCNPayloadType() failed to register CN to RTP/RTCP module");
      return -1;
    }
  }
  return 0;
}

int32_t Channel::SetVADStatus(bool enable_vad, ACMVADMode mode, bool disable_dtx) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetVADStatus(mode=%d)", mode);
  // DTX depends on VAD, so it is on just when VAD is wanted and DTX is not disabled. (true, false)
  // gives DTX and VAD, (true, true) gives VAD alone, and with VAD off DTX is off too, whatever
  // disable_dtx says.
  if (audio_coding_module_->SetVAD(enable_vad && !disable_dtx, enable_vad, mode) != 0) {
    SetLastError(VE_AUDIO_CODING_MODULE_ERROR, kTraceError, "SetVADStatus() failed to set VAD");
    return -1;
  }
  return 0;
}

int32_t Channel::GetVADStatus(bool& enabled_vad, ACMVADMode& mode, bool& disabled_dtx) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::GetVADStatus");
  bool dtx_enabled = false;
  if (audio_coding_module_->VAD(dtx_enabled, enabled_vad, mode) != 0) {
    SetLastError(VE_AUDIO_CODING_MODULE_ERROR, kTraceError, "GetVADStatus() failed to get VAD status");
    return -1;
  }
  // The coding module reports DTX as enabled, this interface as disabled, hence the inversion.
  // After a setting without VAD it reads true, even if the caller had passed false for
  // disable_dtx.
  disabled_dtx = !dtx_enabled;
  return 0;
}

// The common first step of the three iSAC setters. It returns the codec's sampling rate, or -1
// with the last error set, and the callers pass in the messages so that the trace names the setter
// that failed.
int32_t Channel::IsacSendFrequency(const char* no_codec_message, const char* not_isac_message) {
  CodecInst send_codec;
  if (audio_coding_module_->SendCodec(send_codec) == -1) {
    SetLastError(VE_WRONG_SEND_CODEC, kTraceError, no_codec_message);
    return -1;
  }
  if (strcasecmp(send_codec.plname, "ISAC") != 0) {
    SetLastError(VE_WRONG_SEND_CODEC, kTraceError, not_isac_message);
    return -1;
  }
  // A side effect SetISACInitTargetRate() relies on: it turns this size into milliseconds, so the
  // value has to be fresh from the current codec.
  isac_packet_size_ = send_codec.pacsize;
  return send_codec.plfreq;
}

// Configures the iSAC bandwidth estimator with a start rate and the frame size of the current
// codec. Unlike the two limits below it is not refused while sending.
int32_t Channel::SetISACInitTargetRate(int rate_bps, bool use_fixed_frame_size) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
             "Channel::SetISACInitTargetRate(rateBps=%d, useFixedFrameSize=%d)", rate_bps,
             use_fixed_frame_size);
  const int32_t frequency =
      IsacSendFrequency("SetISACInitTargetRate() failed to retrieve send codec",
                        "SetISACInitTargetRate() send codec is not iSAC");
  if (frequency < 0) return -1;
  int frame_size_ms = 0;
  if (frequency == 16000) {
    // A rate of 0 skips the range test and is passed on as it is. Other rates must lie within
    // 10000 to 32000 here and 10000 to 56000 at 32 kHz, both ends included.
    if (rate_bps != 0 && (rate_bps < 10000 || rate_bps > 32000)) {
      SetLastError(VE_BAD_ARGUMENT, kTraceError, "SetISACInitTargetRate() invalid target rate - 1");
      return -1;
    }
    // 16 samples make a millisecond at 16 kHz, so a packet of 480 samples gives 30. At 32 kHz the
    // divisor is 32, and 960 samples give 30 as well.
    frame_size_ms = isac_packet_size_ / 16;
  } else if (frequency == 32000) {
    if (rate_bps != 0 && (rate_bps < 10000 || rate_bps > 56000)) {
      SetLastError(VE_BAD_ARGUMENT, kTraceError, "SetISACInitTargetRate() invalid target rate - 2");
      return -1;
    }
    frame_size_ms = isac_packet_size_ / 32;
  }
  if (audio_coding_module_->ConfigISACBandwidthEstimator(static_cast<uint8_t>(frame_size_ms), rate_bps,
                                                         use_fixed_frame_size) == -1) {
    SetLastError(VE_AUDIO_CODING_MODULE_ERROR, kTraceError,
                 "SetISACInitTargetRate() iSAC BWE config failed");
    return -1;
  }
  return 0;
}

// The checks run in the order codec, range, sending, and the first to fail sets the last error. A
// rate of 60000 at 16 kHz is thus a bad argument even while the channel is sending.
int32_t Channel::SetISACMaxRate(int rate_bps) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetISACMaxRate(rateBps=%d)", rate_bps);
  const int32_t frequency = IsacSendFrequency("SetISACMaxRate() failed to retrieve send codec",
                                              "SetISACMaxRate() send codec is not iSAC");
  if (frequency < 0) return -1;
  // Both ends are allowed: 53400 passes and 53401 does not. At 32 kHz the lower end is the same
  // and the upper one is 107000.
  if (frequency == 16000 && (rate_bps < 32000 || rate_bps > 53400)) {
    SetLastError(VE_BAD_ARGUMENT, kTraceError, "SetISACMaxRate() invalid max rate - 1");
    return -1;
  }
  if (frequency == 32000 && (rate_bps < 32000 || rate_bps > 107000)) {
    SetLastError(VE_BAD_ARGUMENT, kTraceError, "SetISACMaxRate() invalid max rate - 2");
    return -1;
  }
  if (Sending()) {
    SetLastError(VE_NOT_ALLOWED_WHILE_SENDING, kTraceError,
                 "SetISACMaxRate() unable to set max rate while sending");
    return -1;
  }
  if (audio_coding_module_->SetISACMaxRate(static_cast<uint32_t>(rate_bps)) == -1) {
    SetLastError(VE_AUDIO_CODING_MODULE_ERROR, kTraceError, "SetISACMaxRate() failed to set max rate");
    return -1;
  }
  return 0;
}

// Works like SetISACMaxRate(), with the same order of checks, for the payload size in bytes: 120
// to 400 at 16 kHz and 120 to 600 at 32 kHz.
int32_t Channel::SetISACMaxPayloadSize(int size_bytes) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetISACMaxPayloadSize(sizeBytes=%d)",
             size_bytes);
  const int32_t frequency =
      IsacSendFrequency("SetISACMaxPayloadSize() failed to retrieve send codec",
                        "SetISACMaxPayloadSize() send codec is not iSAC");
  if (frequency < 0) return -1;
  if (frequency == 16000 && (size_bytes < 120 || size_bytes > 400)) {
    SetLastError(VE_BAD_ARGUMENT, kTraceError, "SetISACMaxPayloadSize() invalid max payload - 1");
    return -1;
  }
  if (frequency == 32000 && (size_bytes < 120 || size_bytes > 600)) {
    SetLastError(VE_BAD_ARGUMENT, kTraceError, "SetISACMaxPayloadSize() invalid max payload - 2");
    return -1;
  }
  if (Sending()) {
    SetLastError(VE_NOT_ALLOWED_WHILE_SENDING, kTraceError,
                 "SetISACMaxPayloadSize() unable to set max payload size while sending");
    return -1;
  }
  if (audio_coding_module_->SetISACMaxPayloadSize(static_cast<uint16_t>(size_bytes)) == -1) {
    SetLastError(VE_AUDIO_CODING_MODULE_ERROR, kTraceError,
                 "SetISACMaxPayloadSize() failed to set max payload size");
    return -1;
  }
  return 0;
}

// Registers the RED payload with both modules before the FEC state is switched, so that the
// payload type is known on both sides by the time redundancy can be produced. A red_payload_type
// of -1 keeps the type in the codec table.
int32_t Channel::SetFECStatus(bool enable, int red_payload_type) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetFECStatus()");
  const AudioCodingFactory& acm = AudioCodingFunctions();
  CodecInst codec;
  bool found_red = false;
  const int codecs = acm.number_of_codecs();
  // Each lookup overwrites codec, so the loop has to stop at the hit for codec to still hold the
  // RED entry afterwards.
  for (int idx = 0; idx < codecs && !found_red; ++idx) {
    found_red = acm.codec(idx, codec) == 0 && strcasecmp(codec.plname, "RED") == 0;
  }
  if (!found_red) {
    SetLastError(VE_WRONG_SEND_CODEC, kTraceError, "SetFECStatus() RED is not supported");
    return -1;
  }
  if (red_payload_type != -1) codec.pltype = red_payload_type;
  // The RED payload is registered also when FEC goes off.
  if (audio_coding_module_->RegisterSendCodec(codec) != 0) {
    SetLastError(VE_AUDIO_CODING_MODULE_ERROR, kTraceError,
                 "SetFECStatus() RED registration in ACM module failed");
    return -1;
  }
  // The type comes from codec, not from the parameter, so a -1 has already been replaced by the
  // table's value.
  if (rtp_rtcp_module_->SetSendREDPayloadType(static_cast<int8_t>(codec.pltype)) != 0) {
    SetLastError(VE_RTP_RTCP_MODULE_ERROR, kTraceError,
                 "SetFECStatus() RED registration in RTP/RTCP module failed");
    return -1;
  }
  if (audio_coding_module_->SetFECStatus(enable) != 0) {
    SetLastError(VE_AUDIO_CODING_MODULE_ERROR, kTraceError,
                 "SetFECStatus() failed to set FEC state in the ACM");
    return -1;
  }
  return 0;
}

// Writes red_payload_type just when FEC is on; while it is off the caller's variable keeps its old
// value and the method still returns 0.
int32_t Channel::GetFECStatus(bool& enabled, int& red_payload_type) {
  enabled = audio_coding_module_->FECStatus();
  if (enabled) {
    int8_t payload_type = 0;
    if (rtp_rtcp_module_->SendREDPayloadType(payload_type) != 0) {
      SetLastError(VE_RTP_RTCP_MODULE_ERROR, kTraceError,
                   "GetFECStatus() failed to retrieve RED PT from RTP/RTCP module");
      return -1;
    }
    red_payload_type = payload_type;
    Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "GetFECStatus() => enabled=%d, redPayloadtype=%d",
               enabled, red_payload_type);
    return 0;
  }
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "GetFECStatus() => enabled=%d", enabled);
  return 0;
}

// Refused while sending, since receivers tell RTP streams apart by the SSRC and would see a new
// stream begin.
int32_t Channel::SetLocalSSRC(uint32_t ssrc) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetLocalSSRC()");
  if (Sending()) {
    SetLastError(VE_ALREADY_SENDING, kTraceError, "SetLocalSSRC() already sending");
    return -1;
  }
  if (rtp_rtcp_module_->SetSSRC(ssrc) != 0) {
    SetLastError(VE_RTP_RTCP_MODULE_ERROR, kTraceError, "SetLocalSSRC() failed to set SSRC");
    return -1;
  }
  return 0;
}

int32_t Channel::GetLocalSSRC(uint32_t& ssrc) {
  ssrc = rtp_rtcp_module_->SSRC();
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "GetLocalSSRC() => ssrc=%lu",
             static_cast<unsigned long>(ssrc));
  return 0;
}

// Sets the start value in the RTP module and leaves the channel's own time_stamp_ alone. It has to
// be called before sending starts, as does SetInitSequenceNumber().
int32_t Channel::SetInitTimestamp(uint32_t timestamp) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetInitTimestamp()");
  if (Sending()) {
    SetLastError(VE_NOT_ALLOWED_WHILE_SENDING, kTraceError, "SetInitTimestamp() already sending");
    return -1;
  }
  if (rtp_rtcp_module_->SetStartTimestamp(timestamp) != 0) {
    SetLastError(VE_RTP_RTCP_MODULE_ERROR, kTraceError, "SetInitTimestamp() failed to set timestamp");
    return -1;
  }
  return 0;
}

int32_t Channel::SetInitSequenceNumber(uint16_t sequence_number) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetInitSequenceNumber()");
  if (Sending()) {
    SetLastError(VE_NOT_ALLOWED_WHILE_SENDING, kTraceError, "SetInitSequenceNumber() already sending");
    return -1;
  }
  if (rtp_rtcp_module_->SetSequenceNumber(sequence_number) != 0) {
    SetLastError(VE_RTP_RTCP_MODULE_ERROR, kTraceError,
                 "SetInitSequenceNumber() failed to set sequence number");
    return -1;
  }
  return 0;
}

int32_t Channel::SetRTPAudioLevelIndicationStatus(bool enable, uint8_t id) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetRTPAudioLevelIndicationStatus()");
  // Created at the first call, even one that disables the indication, and reused by later calls.
  if (rtp_audioproc_ == nullptr) {
    rtp_audioproc_.reset(AudioProcessing::Create(module_id_));
    if (rtp_audioproc_ == nullptr) {
      SetLastError(VE_CREATION_FAILED, kTraceCritical, "Failed to create AudioProcessing");
      return -1;
    }
  }
  if (rtp_audioproc_->level_estimator()->Enable(enable) != AudioProcessing::kNoError) {
    SetLastError(VE_AUDIO_PROCESSING_ERROR, kTraceWarning,
                 "Failed to enable AudioProcessing::level_estimator()");
  }
  // Set after the object is known to exist. PrepareEncodeAndSend() uses the flag to decide whether
  // to measure, and SendData() to decide whether to pass the level on.
  include_audio_level_indication_ = enable;
  return rtp_rtcp_module_->SetRTPAudioLevelIndicationStatus(enable, id);
}

int32_t Channel::GetRTPAudioLevelIndicationStatus(bool& enabled, uint8_t& id) {
  const int32_t result = rtp_rtcp_module_->GetRTPAudioLevelIndicationStatus(enabled, id);
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(),
             "GetRTPAudioLevelIndicationStatus() => enabled=%d, ID=%u", enabled, id);
  return result;
}

int32_t Channel::SetMute(bool enable) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetMute(enable=%d)", enable);
  // Takes effect in the next PrepareEncodeAndSend(); a block already prepared keeps its samples.
  mute_ = enable;
  return 0;
}

// Sends the caller's bytes as one packet of the running stream. The RTP module refuses a payload
// type that is not registered, so the packet is handed over under the last type used, and
// SendPacket() then writes the caller's type and marker into the header.
int32_t Channel::InsertExtraRTPPacket(uint8_t payload_type, bool marker_bit,
                                      const char* payload_data, uint16_t payload_size) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::InsertExtraRTPPacket()");
  // The type has seven bits in the RTP header; the eighth bit of that byte is the marker.
  if (payload_type > 127) {
    SetLastError(VE_INVALID_PAYLOAD_TYPE, kTraceError, "InsertExtraRTPPacket() invalid payload type");
    return -1;
  }
  if (payload_data == nullptr) {
    SetLastError(VE_BAD_ARGUMENT, kTraceError, "InsertExtraRTPPacket() invalid payload data");
    return -1;
  }
  if (payload_size > rtp_rtcp_module_->MaxDataPayloadLength()) {
    SetLastError(VE_BAD_ARGUMENT, kTraceError, "InsertExtraRTPPacket() invalid payload size");
    return -1;
  }
  if (!Sending()) {
    SetLastError(VE_NOT_SENDING, kTraceError, "InsertExtraRTPPacket() not sending");
    return -1;
  }
  // The rewrite in SendPacket applies only to this call's own packet: on
  // this thread, while this call runs, with the payload type it is sent
  // with (a telephone event going out first keeps its header).
  const uint8_t sent_payload_type = last_payload_type_;
  extra_payload_type_ = payload_type;
  extra_marker_bit_ = marker_bit;
  extra_packet_sent_payload_type_ = sent_payload_type;
  extra_packet_thread_ = std::this_thread::get_id();
  // Raised once the four values the rewrite depends on are in place.
  insert_extra_rtp_packet_ = true;
  // The extra packet repeats the time stamp of the last payload, so the time line of the audio is
  // not moved by it.
  const int32_t sent = rtp_rtcp_module_->SendOutgoingData(
      kAudioFrameSpeech, static_cast<int8_t>(sent_payload_type), last_local_time_stamp_,
      reinterpret_cast<const uint8_t*>(payload_data), payload_size, nullptr, nullptr);
  // Lowered before the result is looked at, so a failed send ends the rewrite too.
  insert_extra_rtp_packet_ = false;
  if (sent != 0) {
    SetLastError(VE_RTP_RTCP_MODULE_ERROR, kTraceError,
                 "InsertExtraRTPPacket() failed to send extra RTP packet");
    return -1;
  }
  return 0;
}

// Keeps the address of process_object, which must therefore live until it is deregistered. Each
// direction has room for one object: a second registration fails with VE_WRONG_STATE and leaves
// the first in place.
int32_t Channel::RegisterExternalMediaProcessing(ProcessingTypes type,
                                                 ExternalMediaProcess& process_object) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::RegisterExternalMediaProcessing()");
  CriticalSectionScoped cs(callback_crit_sect_.get());
  if (type == kPlaybackPerChannel) {
    if (output_external_media_callback_ptr_ != nullptr) {
      SetLastError(VE_WRONG_STATE, kTraceError,
                   "Channel::RegisterExternalMediaProcessing() output external media already enabled");
      return -1;
    }
    output_external_media_callback_ptr_ = &process_object;
    output_external_media_ = true;
  } else if (type == kRecordingPerChannel) {
    if (input_external_media_callback_ptr_ != nullptr) {
      SetLastError(VE_WRONG_STATE, kTraceError,
                   "Channel::RegisterExternalMediaProcessing() output external media already enabled");
      return -1;
    }
    input_external_media_callback_ptr_ = &process_object;
    input_external_media_ = true;
  }
  return 0;
}

// Removing an object that is not there counts as success: it returns 0, though with a warning and
// the last error set. Taking the callback lock makes it wait for a Process() call in progress in
// PrepareEncodeAndSend().
int32_t Channel::DeRegisterExternalMediaProcessing(ProcessingTypes type) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::DeRegisterExternalMediaProcessing()");
  CriticalSectionScoped cs(callback_crit_sect_.get());
  if (type == kPlaybackPerChannel) {
    if (output_external_media_callback_ptr_ == nullptr) {
      SetLastError(VE_WRONG_STATE, kTraceWarning,
                   "Channel::DeRegisterExternalMediaProcessing() output external media already "
                   "disabled");
      return 0;
    }
    output_external_media_ = false;
    output_external_media_callback_ptr_ = nullptr;
  } else if (type == kRecordingPerChannel) {
    if (input_external_media_callback_ptr_ == nullptr) {
      SetLastError(VE_WRONG_STATE, kTraceWarning,
                   "Channel::DeRegisterExternalMediaProcessing() input external media already "
                   "disabled");
      return 0;
    }
    input_external_media_ = false;
    input_external_media_callback_ptr_ = nullptr;
  }
  return 0;
}

}  // namespace voe
}  // namespace morva
