// The channel's receive path: each received payload into the jitter buffer
// while the channel plays, decoders for new payload types, the delay and
// packet-duration estimates, and the watch over the stream (time-out,
// restart, dead or alive, SSRC and CSRC changes); with the receive-side
// settings.
#include <strings.h>

#include <cstring>

#include "morva/audio_device/audiodevicemodule.h"
#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/system/trace.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/module_factories.h"
#include "morva/voice_engine/statistics.h"
#include "morva/voice_engine/voe_network.h"
#include "morva/voice_engine/voe_rtp_rtcp.h"

namespace morva {
namespace voe {

// Returns 0 for a payload dropped while playout is off, so the caller sees no error and just the
// discard counter records it. Once playing, the payload must be accepted by the coding module
// before UpdatePacketDelay() sees it; a refused payload therefore affects neither the delay
// average nor the packet duration.
int32_t Channel::OnReceivedPayloadData(const uint8_t* payload_data, uint16_t payload_size,
                                       const RtpHeaderInfo& rtp_header) {
  Trace::Add(kTraceStream, kTraceVoice, Id(),
             "Channel::OnReceivedPayloadData(payloadSize=%d, payloadType=%u, audioChannel=%u)",
             payload_size, rtp_header.payloadType, rtp_header.channels);
  if (!playing_) {
    Trace::Add(kTraceStream, kTraceVoice, Id(),
               "received packet is discarded since playing is not activated");
    ++number_of_discarded_packets_;
    return 0;
  }
  if (audio_coding_module_->IncomingPacket(payload_data, payload_size, rtp_header) != 0) {
    SetLastError(VE_AUDIO_CODING_MODULE_ERROR, kTraceWarning,
                 "Channel::OnReceivedPayloadData() unable to push data to the ACM");
    return -1;
  }
  UpdatePacketDelay(rtp_header.timestamp, rtp_header.sequenceNumber);
  return 0;
}

// G.722 samples at 16 kHz, but its RTP timestamps run on an 8 kHz clock, so timestamp arithmetic
// has to use 8000 for it. The name is compared without regard to case. When no receive codec can
// be read, the given rate is returned as it is.
int32_t Channel::ReceiveClockRate(int32_t rate) const {
  CodecInst codec;
  if (audio_coding_module_->ReceiveCodec(codec) == 0 && strcasecmp(codec.plname, "G722") == 0) {
    return 8000;
  }
  return rate;
}

// Keeps two estimates that GetDelayEstimate() adds up: a smoothed distance between the arriving
// packet and the playout position, in tenths of a millisecond, and the duration of one packet in
// milliseconds. Both come from RTP timestamps converted by a shift, which limits the method to 8,
// 16 and 32 kHz clocks.
int32_t Channel::UpdatePacketDelay(uint32_t timestamp, uint16_t sequence_number) {
  Trace::Add(kTraceStream, kTraceVoice, Id(),
             "Channel::UpdatePacketDelay(timestamp=%lu, sequenceNumber=%u)",
             static_cast<unsigned long>(timestamp), sequence_number);
  const int32_t rate = ReceiveClockRate(audio_coding_module_->ReceiveFrequency());
  const uint32_t playout = playout_time_stamp_rtp_;
  // A packet that is being played right now adds no delay; it still marks
  // the place of the next one, whatever the rate.
  if (timestamp != playout) {
    int shift;
    // The shift divides by the samples per millisecond: 8 kHz has 8 of them, so 3 bits; 16 kHz has
    // 16, so 4 bits; 32 kHz has 32, so 5 bits.
    if (rate == 8000) {
      shift = 3;
    } else if (rate == 16000) {
      shift = 4;
    } else if (rate == 32000) {
      shift = 5;
    } else {
      // This return comes before the previous sequence number and timestamp are stored, so the
      // next usable packet is still compared with the last one that got through.
      Trace::Add(kTraceWarning, kTraceVoice, Id(), "Channel::UpdatePacketDelay() invalid sample rate");
      return -1;
    }
    // The subtraction is unsigned, so it stays right when the RTP timestamp wraps past 2^32. A
    // packet behind the playout position gives a huge value instead of a negative one: 320 samples
    // late at 16 kHz becomes 268435436 ms, which the 5000 ms limit turns into 0.
    uint32_t delay_ms = (timestamp - playout) >> shift;
    if (delay_ms > 5000) delay_ms = 0;
    const uint32_t average = average_delay_ms_;
    // An average of 0 means there is no history, so the first delay is taken whole. After that a
    // new delay weighs one eighth, and the 4 rounds the division by 8. With an average of 1000
    // (100 ms) and a new delay of 200 ms, (7000 + 2000 + 4) >> 3 gives 1125, or 112.5 ms.
    average_delay_ms_ = average == 0 ? 10 * delay_ms : (7 * average + 10 * delay_ms + 4) >> 3;
    // Only directly consecutive packets tell a duration, since a gap would count the lost packets
    // in. The difference is taken as int, so the wrap from 65535 to 0 gives -65535 and that pair
    // is passed over.
    if (static_cast<int>(sequence_number) - static_cast<int>(previous_sequence_number_) == 1) {
      const uint16_t duration = static_cast<uint16_t>((timestamp - previous_timestamp_) >> shift);
      // Values outside 10 to 60 ms, such as a timestamp jump between two neighbours, leave the
      // earlier duration in place.
      if (duration >= 10 && duration <= 60) rec_packet_delay_ms_ = duration;
    }
  }
  // Stored for late and reordered packets as well, so the next comparison is with the last packet
  // to arrive, not with the highest sequence number.
  previous_sequence_number_ = sequence_number;
  previous_timestamp_ = timestamp;
  return 0;
}

// Finds the timestamp of the audio now being heard: the module's playout timestamp less what still
// waits in the audio device. The output is written only on success. Failures are traced as
// warnings without setting the last error, which is left to GetPlayoutTimestamp(), whose name
// differs only in the case of one letter.
int32_t Channel::GetPlayoutTimeStamp(uint32_t& playout_timestamp) {
  uint32_t timestamp = 0;
  if (audio_coding_module_->PlayoutTimestamp(timestamp) == -1) {
    Trace::Add(kTraceWarning, kTraceVoice, Id(),
               "Channel::GetPlayoutTimeStamp() failed to read playout timestamp from the ACM");
    return -1;
  }
  uint16_t delay_ms = 0;
  // A channel without an audio device takes the same failure path as a device that cannot tell its
  // delay.
  if (audio_device_module_ == nullptr || audio_device_module_->PlayoutDelay(&delay_ms) == -1) {
    Trace::Add(kTraceWarning, kTraceVoice, Id(),
               "Channel::GetPlayoutTimeStamp() failed to read playout delay from the ADM");
    return -1;
  }
  const int32_t rate = ReceiveClockRate(audio_coding_module_->PlayoutFrequency());
  // Milliseconds become RTP ticks: at 16 kHz a device delay of 50 ms takes off 16 * 50 = 800. The
  // arithmetic is unsigned and wraps modulo 2^32, as RTP timestamps do.
  timestamp -= static_cast<uint32_t>(rate / 1000) * delay_ms;
  playout_timestamp = timestamp;
  Trace::Add(kTraceStream, kTraceVoice, Id(),
             "Channel::GetPlayoutTimeStamp() => playoutTimestamp = %lu",
             static_cast<unsigned long>(timestamp));
  return 0;
}

// Wraps GetPlayoutTimeStamp() for callers that expect an error code. The caller's variable keeps
// its value on failure.
int32_t Channel::GetPlayoutTimestamp(uint32_t& timestamp) {
  uint32_t value = 0;
  if (GetPlayoutTimeStamp(value) != 0) {
    SetLastError(VE_TIMESTAMP_FAILED, kTraceError, "GetPlayoutTimestamp() failed to retrieve timestamp");
    return -1;
  }
  timestamp = value;
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "GetPlayoutTimestamp() => timestamp=%u", timestamp);
  return 0;
}

// Builds a codec description from the announced payload and registers it with the coding module as
// a decoder. A return of -1 tells the RTP side that no decoder exists for this payload type.
int32_t Channel::OnInitializeDecoder(int32_t id, int8_t payload_type, const char* payload_name,
                                     uint32_t frequency, uint8_t channels, uint32_t rate) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
             "Channel::OnInitializeDecoder(id=%d, payloadType=%d, payloadName=%s, frequency=%u, "
             "channels=%u, rate=%u)",
             id, payload_type, payload_name != nullptr ? payload_name : "", frequency, channels, rate);
  CodecInst receive_codec;
  receive_codec.pltype = payload_type;
  if (payload_name != nullptr) {
    // strncpy() writes no terminator when the name fills the buffer, so the last byte is set by
    // hand; longer names are cut.
    std::strncpy(receive_codec.plname, payload_name, sizeof(receive_codec.plname) - 1);
    receive_codec.plname[sizeof(receive_codec.plname) - 1] = '\0';
  }
  receive_codec.plfreq = static_cast<int32_t>(frequency);
  receive_codec.channels = channels;
  receive_codec.rate = static_cast<int32_t>(rate);
  CodecInst row;
  // The announcement carries no packet size, so it is taken from the codec table row matching
  // name, frequency and channels. A codec without such a row goes on with 0, and the module
  // decides whether to accept it.
  receive_codec.pacsize =
      AudioCodingFunctions().codec_by_name(receive_codec.plname, row, receive_codec.plfreq,
                                           receive_codec.channels) == 0
          ? row.pacsize
          : 0;
  if (audio_coding_module_->RegisterReceiveCodec(receive_codec) == -1) {
    Trace::Add(kTraceWarning, kTraceVoice, Id(),
               "Channel::OnInitializeDecoder() invalid codec (pt=%d, name=%s) received - 1",
               receive_codec.pltype, receive_codec.plname);
    // The statistics object can be absent, so the pointer is checked before the error is stored.
    if (engine_statistics_ != nullptr) engine_statistics_->SetLastError(VE_AUDIO_CODING_MODULE_ERROR);
    return -1;
  }
  return 0;
}

// Maps a payload type to a codec, or removes the mapping when pltype is -1. The RTP module and the
// coding module each keep their own table, so both are updated, the RTP module first. The mapping
// may change only while the channel neither plays nor receives, because payloads in flight are
// decoded by it.
int32_t Channel::SetRecPayloadType(const CodecInst& codec) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetRecPayloadType()");
  if (playing_) {
    SetLastError(VE_ALREADY_PLAYING, kTraceError, "SetRecPayloadType() unable to set PT while playing");
    return -1;
  }
  if (receiving_) {
    SetLastError(VE_ALREADY_RECEIVING, kTraceError,
                 "SetRecPayloadType() unable to set PT while listening");
    return -1;
  }
  if (codec.pltype == -1) {
    // The caller names the codec, not its number, so the number in use is looked up first and then
    // withdrawn from both modules.
    int8_t payload_type = -1;
    rtp_rtcp_module_->ReceivePayloadType(codec, &payload_type);
    if (rtp_rtcp_module_->DeRegisterReceivePayload(payload_type) != 0) {
      SetLastError(VE_RTP_RTCP_MODULE_ERROR, kTraceError,
                   "SetRecPayloadType() RTP/RTCP-module deregistration failed");
      return -1;
    }
    if (audio_coding_module_->UnregisterReceiveCodec(payload_type) != 0) {
      SetLastError(VE_AUDIO_CODING_MODULE_ERROR, kTraceError,
                   "SetRecPayloadType() ACM deregistration failed - 1");
      return -1;
    }
    return 0;
  }
  if (rtp_rtcp_module_->RegisterReceivePayload(codec) != 0) {
    // A refused registration is retried once after releasing the payload type, which lets a new
    // codec replace one already registered under that number. An error is reported only if the
    // second try fails too.
    rtp_rtcp_module_->DeRegisterReceivePayload(static_cast<int8_t>(codec.pltype));
    if (rtp_rtcp_module_->RegisterReceivePayload(codec) != 0) {
      SetLastError(VE_RTP_RTCP_MODULE_ERROR, kTraceError,
                   "SetRecPayloadType() RTP/RTCP-module registration failed");
      return -1;
    }
  }
  if (audio_coding_module_->RegisterReceiveCodec(codec) != 0) {
    // The same release and retry as for the RTP module, now on the decoder side.
    audio_coding_module_->UnregisterReceiveCodec(static_cast<int16_t>(codec.pltype));
    if (audio_coding_module_->RegisterReceiveCodec(codec) != 0) {
      SetLastError(VE_AUDIO_CODING_MODULE_ERROR, kTraceError,
                   "SetRecPayloadType() ACM registration failed - 1");
      return -1;
    }
  }
  return 0;
}

// The codec is both question and answer: its description selects the registered entry, and pltype
// is overwritten with the number found. On failure it is left as it came.
int32_t Channel::GetRecPayloadType(CodecInst& codec) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::GetRecPayloadType()");
  int8_t payload_type = -1;
  if (rtp_rtcp_module_->ReceivePayloadType(codec, &payload_type) != 0) {
    SetLastError(VE_RTP_RTCP_MODULE_ERROR, kTraceError,
                 "GetRecPayloadType() failed to retrieve RX payload type");
    return -1;
  }
  codec.pltype = payload_type;
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "Channel::GetRecPayloadType() => pltype=%u",
             static_cast<unsigned>(codec.pltype));
  return 0;
}

int32_t Channel::GetRecCodec(CodecInst& codec) { return audio_coding_module_->ReceiveCodec(codec); }

// Offers each row of the codec table to the RTP module, with a fresh CodecInst for each so that
// nothing carries over between rows.
void Channel::RegisterReceiveCodecsToRTPModule() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::RegisterReceiveCodecsToRTPModule()");
  const int codecs = AudioCodingFunctions().number_of_codecs();
  for (int idx = 0; idx < codecs; ++idx) {
    CodecInst codec;
    RegisterReceivePayloadOfRow(idx, codec, "Channel::RegisterReceiveCodecsToRTPModule()");
  }
}

int32_t Channel::SetJitBufPlayoutMode(JitBufModes mode) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetJitBufPlayoutMode(mode=%d)", mode);
  // Voice is the fallback: kJitBufDefault and values outside the enumeration both end up here, so
  // a mode of 3 is accepted and sets kPlayoutVoice.
  AudioPlayoutMode playout_mode = kPlayoutVoice;
  if (mode == kJitBufStreaming) {
    playout_mode = kPlayoutStreaming;
  } else if (mode == kJitBufFax) {
    playout_mode = kPlayoutFax;
  }
  if (audio_coding_module_->SetPlayoutMode(playout_mode) != 0) {
    SetLastError(VE_AUDIO_CODING_MODULE_ERROR, kTraceError,
                 "SetJitBufPlayoutMode() failed to set playout mode");
    return -1;
  }
  return 0;
}

// The inverse of SetJitBufPlayoutMode(). The switch has no default, so a module mode outside these
// three would leave the caller's value as it was.
int32_t Channel::GetJitBufPlayoutMode(JitBufModes& mode) {
  switch (audio_coding_module_->PlayoutMode()) {
    case kPlayoutVoice:
      mode = kJitBufDefault;
      break;
    case kPlayoutFax:
      mode = kJitBufFax;
      break;
    case kPlayoutStreaming:
      mode = kJitBufStreaming;
      break;
  }
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "Channel::GetJitBufPlayoutMode() => mode=%u",
             static_cast<unsigned>(mode));
  return 0;
}

int32_t Channel::SetJitBufBGNMode(JitBufBgnModes mode) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetJitBufBGNMode(mode=%d)", mode);
  // Background noise on is the fallback, for kJitBufBgnOn as for any value that is neither fade
  // nor off.
  ACMBackgroundNoiseMode noise_mode = kBgnOn;
  if (mode == kJitBufBgnFade) {
    noise_mode = kBgnFade;
  } else if (mode == kJitBufBgnOff) {
    noise_mode = kBgnOff;
  }
  if (audio_coding_module_->SetBackgroundNoiseMode(noise_mode) != 0) {
    SetLastError(VE_AUDIO_CODING_MODULE_ERROR, kTraceError,
                 "SetBackgroundNoiseMode() failed to set noise mode");
    return -1;
  }
  return 0;
}

int32_t Channel::GetJitBufBGNMode(JitBufBgnModes& mode) {
  // Starts from a valid mode because the result of the module call is not looked at; if the module
  // writes nothing, noise on is reported.
  ACMBackgroundNoiseMode noise_mode = kBgnOn;
  audio_coding_module_->BackgroundNoiseMode(noise_mode);
  switch (noise_mode) {
    case kBgnOn:
      mode = kJitBufBgnOn;
      break;
    case kBgnFade:
      mode = kJitBufBgnFade;
      break;
    case kBgnOff:
      mode = kJitBufBgnOff;
      break;
  }
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "Channel::GetJitBufBGNMode() => mode=%u",
             static_cast<unsigned>(mode));
  return 0;
}

int32_t Channel::SetMinimumPlayoutDelay(int delay_ms) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetMinimumPlayoutDelay(delayMs=%d)",
             delay_ms);
  // Both ends are allowed: 0 and 1000 pass, -1 and 1001 are refused. The check comes first, so a
  // bad value never reaches the module and its earlier setting stays.
  if (delay_ms < 0 || delay_ms > 1000) {
    SetLastError(VE_BAD_ARGUMENT, kTraceError, "SetMinimumPlayoutDelay() invalid min delay");
    return -1;
  }
  if (audio_coding_module_->SetMinimumPlayoutDelay(delay_ms) != 0) {
    SetLastError(VE_AUDIO_CODING_MODULE_ERROR, kTraceError,
                 "SetMinimumPlayoutDelay() failed to set min playout delay");
    return -1;
  }
  return 0;
}

int32_t Channel::GetDelayEstimate(int& delay_ms) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::GetDelayEstimate()");
  // The average is held in tenths, so adding 5 before dividing by 10 rounds it to whole
  // milliseconds. With 20 ms packets and an average of 1125, the result is 20 + 1130 / 10 = 133
  // ms.
  delay_ms = static_cast<int>(rec_packet_delay_ms_) + static_cast<int>((average_delay_ms_ + 5) / 10);
  return 0;
}

int32_t Channel::GetNetworkStatistics(ACMNetworkStatistics& stats) {
  return audio_coding_module_->NetworkStatistics(stats);
}

int32_t Channel::SetPacketTimeoutNotification(bool enable, int timeout_seconds) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetPacketTimeoutNotification()");
  if (enable) {
    // The module counts in milliseconds, so 2 seconds are passed as 2000. The seconds are kept
    // apart for GetPacketTimeoutNotification() to return.
    rtp_rtcp_module_->SetPacketTimeout(static_cast<uint32_t>(timeout_seconds) * 1000, 0);
    rtp_time_out_seconds_ = timeout_seconds;
    rtp_packet_timeout_armed_ = true;
  } else {
    // A time-out of 0 switches the module's watch off.
    rtp_rtcp_module_->SetPacketTimeout(0, 0);
    rtp_packet_timeout_armed_ = false;
    rtp_time_out_seconds_ = 0;
  }
  return 0;
}

int32_t Channel::GetPacketTimeoutNotification(bool& enabled, int& timeout_seconds) {
  enabled = rtp_packet_timeout_armed_;
  // While the watch is off the caller's timeout_seconds is not written, so enabled has to be read
  // first.
  if (enabled) timeout_seconds = rtp_time_out_seconds_;
  Trace::Add(kTraceStateInfo, kTraceVoice, EngineId(),
             "GetPacketTimeoutNotification() => enabled=%d, timeoutSeconds=%d", enabled,
             timeout_seconds);
  return 0;
}

void Channel::OnIncomingSSRCChanged(int32_t id, uint32_t ssrc) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::OnIncomingSSRCChanged(id=%d, SSRC=%d)", id,
             static_cast<int>(ssrc));
  // A new remote stream starts its statistics afresh.
  rtp_rtcp_module_->ResetReceiveDataCountersRTP();
  rtp_rtcp_module_->ResetStatisticsRTP();
  // Held through the callback, so the flag, the pointer and the call belong together. The observer
  // therefore runs under this lock.
  CriticalSectionScoped cs(callback_crit_sect_.get());
  if (rtp_observer_ && rtp_observer_ptr_ != nullptr) {
    rtp_observer_ptr_->OnIncomingSSRCChanged(VoEChannelId(id), ssrc);
  }
}

void Channel::OnIncomingCSRCChanged(int32_t id, uint32_t csrc, bool added) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
             "Channel::OnIncomingCSRCChanged(id=%d, CSRC=%d, added=%d)", id, static_cast<int>(csrc),
             added);
  CriticalSectionScoped cs(callback_crit_sect_.get());
  // Both the flag and the pointer must be set. VoEChannelId() turns the module id that arrives
  // here into the channel number that observers know.
  if (rtp_observer_ && rtp_observer_ptr_ != nullptr) {
    rtp_observer_ptr_->OnIncomingCSRCChanged(VoEChannelId(id), csrc, added);
  }
}

void Channel::OnPacketTimeout(int32_t id) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::OnPacketTimeout(id=%d)", id);
  // Error callbacks go through the lock behind callback_crit_sect_ptr_, not callback_crit_sect_,
  // which covers the RTP and connection observers. Until that pointer is set there is no one to
  // tell.
  if (callback_crit_sect_ptr_ == nullptr) return;
  CriticalSectionScoped cs(callback_crit_sect_ptr_);
  // Silence counts as a time-out only if packets could arrive at all: through the channel's own
  // receiving or an external transport. The flag is set only when the observer is told, which is
  // what lets OnReceivedPacket() pair each restart with a reported time-out.
  if (voice_engine_observer_ != nullptr && (receiving_ || ExternalTransport())) {
    rtp_packet_timed_out_ = true;
    Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
               "Channel::OnPacketTimeout() => CallbackOnError(VE_RECEIVE_PACKET_TIMEOUT)");
    voice_engine_observer_->CallbackOnError(VoEChannelId(id), VE_RECEIVE_PACKET_TIMEOUT);
  }
}

void Channel::OnReceivedPacket(int32_t id, RtpPacketKind packet_type) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::OnReceivedPacket(id=%d, packetType=%d)", id,
             packet_type);
  // Keep-alive packets do not end a time-out; only RTP media does.
  if (callback_crit_sect_ptr_ == nullptr || packet_type != kPacketRtp) return;
  CriticalSectionScoped cs(callback_crit_sect_ptr_);
  if (rtp_packet_timed_out_ && voice_engine_observer_ != nullptr) {
    // Cleared before the callback, so the packets that follow stay silent until another time-out
    // is reported.
    rtp_packet_timed_out_ = false;
    Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
               "Channel::OnPacketTimeout() => CallbackOnError(VE_PACKET_RECEIPT_RESTARTED)");
    voice_engine_observer_->CallbackOnError(VoEChannelId(id), VE_PACKET_RECEIPT_RESTARTED);
  }
}

int32_t Channel::SetPeriodicDeadOrAliveStatus(bool enable, int sample_time_seconds) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetPeriodicDeadOrAliveStatus()");
  // The observer is looked up under its lock and the answer kept, so the lock is not held during
  // the trace or the module calls below. A missing observer gives a warning, and the setting is
  // applied all the same.
  bool has_observer;
  {
    CriticalSectionScoped cs(callback_crit_sect_.get());
    has_observer = connection_observer_ptr_ != nullptr;
  }
  if (!has_observer) {
    Trace::Add(kTraceWarning, kTraceVoice, Id(),
               "SetPeriodicDeadOrAliveStatus() connection observer has not been registered");
  }
  // Enabling starts a new count. Disabling leaves the counters alone, though
  // GetDeadOrAliveCounters() will not hand them out while the check is off.
  if (enable) {
    count_alive_detections_ = 0;
    count_dead_detections_ = 0;
  }
  bool enabled = false;
  uint8_t current_sample_time = 0;
  // The old sample time has to be read before the next call replaces it; the disable branch below
  // puts it back. After enabling with 3, a disable with 10 therefore still reports 3.
  rtp_rtcp_module_->PeriodicDeadOrAliveStatus(enabled, current_sample_time);
  if (rtp_rtcp_module_->SetPeriodicDeadOrAliveStatus(enable,
                                                     static_cast<uint8_t>(sample_time_seconds)) != 0) {
    SetLastError(VE_RTP_RTCP_MODULE_ERROR, kTraceError,
                 "SetPeriodicDeadOrAliveStatus() failed to set dead-or-alive status");
    return -1;
  }
  if (!enable) {
    // The sample time set before survives a disable.
    rtp_rtcp_module_->SetPeriodicDeadOrAliveStatus(false, current_sample_time);
  }
  return 0;
}

int32_t Channel::GetPeriodicDeadOrAliveStatus(bool& enabled, int& sample_time_seconds) {
  // The module reports the sample time in one byte, so a local of that type takes it before it is
  // widened for the caller.
  uint8_t sample_time = 0;
  rtp_rtcp_module_->PeriodicDeadOrAliveStatus(enabled, sample_time);
  sample_time_seconds = sample_time;
  Trace::Add(kTraceStateInfo, kTraceVoice, EngineId(),
             "GetPeriodicDeadOrAliveStatus() => enabled=%d, sampleTimeSeconds=%d", enabled,
             sample_time_seconds);
  return 0;
}

int32_t Channel::GetDeadOrAliveCounters(int& count_dead, int& count_alive) {
  bool enabled = false;
  uint8_t sample_time = 0;
  rtp_rtcp_module_->PeriodicDeadOrAliveStatus(enabled, sample_time);
  // The counters mean something only while the periodic check runs, so otherwise -1 is returned
  // and both outputs stay unwritten.
  if (!enabled) return -1;
  count_dead = static_cast<int>(count_dead_detections_);
  count_alive = static_cast<int>(count_alive_detections_);
  return 0;
}

int32_t Channel::ResetDeadOrAliveCounters() {
  count_dead_detections_ = 0;
  count_alive_detections_ = 0;
  return 0;
}

// Turns the RTP module's three-way report into alive or dead, counts it and passes it on. Without
// a connection observer nothing is counted. The observer lock is taken twice and released in
// between, so the verdict and the counters are worked out without holding it.
void Channel::OnPeriodicDeadOrAlive(int32_t id, RtpAliveType alive) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::OnPeriodicDeadOrAlive(id=%d, alive=%d)", id,
             alive);
  {
    CriticalSectionScoped cs(callback_crit_sect_.get());
    if (!connection_observer_) return;
  }
  bool is_alive = true;
  if (alive == kRtpDead) {
    // Missing RTP alone is not death. The verdict turns dead only if the channel is playing and
    // its last output was kPLCCNG; a channel that is not playing stays alive on kRtpNoRtp.
    is_alive = false;
  } else if (alive == kRtpNoRtp && playing_ && output_speech_type_ == AudioFrame::kPLCCNG) {
    // Concealment faded to background noise: nothing real is played.
    is_alive = false;
  }
  if (is_alive) {
    ++count_alive_detections_;
  } else {
    ++count_dead_detections_;
  }
  CriticalSectionScoped cs(callback_crit_sect_.get());
  // The pointer is tested afresh, since the lock was released after the first check and the
  // observer may have gone meanwhile.
  if (connection_observer_ptr_ != nullptr) {
    connection_observer_ptr_->OnPeriodicDeadOrAlive(VoEChannelId(id), is_alive);
  }
}

}  // namespace voe
}  // namespace morva
