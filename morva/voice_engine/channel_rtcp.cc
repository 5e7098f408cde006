// The channel's RTCP side and what it reports: RTCP on and off, the local
// and remote CNAME, application-defined packets both ways, the remote
// sender report, the RTP statistics in two forms, round-trip times, the
// remote SSRC and the CSRCs of the received stream. Most of it is read from
// or written to the RTP/RTCP module.
#include <cstring>
#include <vector>

#include "morva/audio_coding/audio_coding_module.h"
#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/system/trace.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/voe_rtp_rtcp.h"

namespace morva {
namespace voe {

// Only two of the module's modes are chosen here, compound packets for on and kRtcpOff for off. A
// refusal by the module is recorded as the last error and returned as -1.
int32_t Channel::SetRTCPStatus(bool enable) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetRTCPStatus()");
  if (rtp_rtcp_module_->SetRTCPStatus(enable ? kRtcpCompound : kRtcpOff) != 0) {
    SetLastError(VE_RTP_RTCP_MODULE_ERROR, kTraceError,
                 "SetRTCPStatus() failed to set RTCP status");
    return -1;
  }
  return 0;
}

// Any mode other than kRtcpOff counts as enabled, so this is a test against off rather than a
// comparison with the mode SetRTCPStatus() chooses. It has no failing path.
int32_t Channel::GetRTCPStatus(bool& enabled) {
  enabled = rtp_rtcp_module_->RTCP() != kRtcpOff;
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "GetRTCPStatus() => enabled=%d", enabled);
  return 0;
}

int32_t Channel::SetRTCP_CNAME(const char* cname) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetRTCP_CNAME()");
  if (rtp_rtcp_module_->SetCNAME(cname) != 0) {
    SetLastError(VE_RTP_RTCP_MODULE_ERROR, kTraceError, "SetRTCP_CNAME() failed to set RTCP CNAME");
    return -1;
  }
  return 0;
}

// The module writes straight into cname. The 256 in the parameter is not enforced by the language,
// since the parameter is a plain pointer, so the caller must really provide a buffer of that size.
int32_t Channel::GetRTCP_CNAME(char cname[256]) {
  if (rtp_rtcp_module_->CNAME(cname) != 0) {
    SetLastError(VE_RTP_RTCP_MODULE_ERROR, kTraceError,
                 "GetRTCP_CNAME() failed to retrieve RTCP CNAME");
    return -1;
  }
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "GetRTCP_CNAME() => cName=%s", cname);
  return 0;
}

// The name is looked up by the SSRC of the stream now being received, so the answer follows the
// remote source. It is read into a local array first, which leaves the caller's buffer untouched
// when the lookup fails.
int32_t Channel::GetRemoteRTCP_CNAME(char cname[256]) {
  if (cname == nullptr) {
    SetLastError(VE_BAD_ARGUMENT, kTraceError, "GetRemoteRTCP_CNAME() invalid CNAME input buffer");
    return -1;
  }
  char remote[256];
  if (rtp_rtcp_module_->RemoteCNAME(rtp_rtcp_module_->RemoteSSRC(), remote) != 0) {
    SetLastError(VE_REMOTE_CNAME_FAILED, kTraceError,
                 "GetRemoteRTCP_CNAME() failed to retrieve remote RTCP CNAME");
    return -1;
  }
  // Forcing a terminator into the last byte bounds the copy below: at most 255 characters and the
  // terminator, which fits a 256-byte cname.
  remote[sizeof(remote) - 1] = '\0';
  std::strcpy(cname, remote);
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "GetRemoteRTCP_CNAME() => cName=%s", cname);
  return 0;
}

// Works in two stages: the sender report and playout time stamp fill the four references, then
// jitter and fraction lost are taken from a report block if asked for. A return of -1 from the
// second stage therefore comes with the four references already filled. Only the missing sender
// report sets the last error; missing report blocks leave just a warning in the trace.
int32_t Channel::GetRemoteRTCPData(unsigned int& ntp_high, unsigned int& ntp_low,
                                   unsigned int& timestamp, unsigned int& playout_timestamp,
                                   unsigned int* jitter, unsigned short* fraction_lost) {
  RTCPReceiver::SenderInfo sender_info;
  if (rtp_rtcp_module_->RemoteRTCPStat(&sender_info) != 0) {
    SetLastError(VE_RTP_RTCP_MODULE_ERROR, kTraceError,
                 "GetRemoteRTCPData() failed to retrieve sender info for remote side");
    return -1;
  }
  ntp_high = sender_info.ntpSeconds;
  ntp_low = sender_info.ntpFraction;
  timestamp = sender_info.rtpTimestamp;
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(),
             "GetRemoteRTCPData() => NTPHigh=%lu, NTPLow=%lu, timestamp=%lu",
             static_cast<unsigned long>(ntp_high), static_cast<unsigned long>(ntp_low),
             static_cast<unsigned long>(timestamp));
  playout_timestamp = playout_time_stamp_rtcp_;
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "GetRemoteRTCPData() => playoutTimestamp=%lu",
             static_cast<unsigned long>(playout_timestamp));
  // A caller that wants neither value succeeds here even when the remote side has sent no report
  // block.
  if (jitter == nullptr && fraction_lost == nullptr) return 0;

  std::vector<RtcpReportBlockInfo> blocks;
  // The emptiness test is also what makes blocks.front() below valid.
  if (rtp_rtcp_module_->RemoteRTCPStat(&blocks) != 0 || blocks.empty()) {
    Trace::Add(kTraceWarning, kTraceVoice, Id(),
               "GetRemoteRTCPData() failed to measure statistics due to lack of received RTP "
               "and/or RTCP packets");
    return -1;
  }
  // The report of the stream this channel receives, else the first one.
  const uint32_t remote_ssrc = rtp_rtcp_module_->RemoteSSRC();
  // Starting from the first block means chosen points at a real entry whatever the search finds.
  // With blocks for sources 10 and 20, a remote SSRC of 20 selects the second, while 30 matches
  // neither and keeps the first. The pointer refers into the local vector, so the values are
  // copied out before returning.
  const RtcpReportBlockInfo* chosen = &blocks.front();
  for (const RtcpReportBlockInfo& info : blocks) {
    if (info.remoteSsrc == remote_ssrc) {
      chosen = &info;
      break;
    }
  }
  // The two pointers are tested separately because a caller may pass just one of them; the check
  // above only ruled out both being null.
  if (jitter != nullptr) {
    *jitter = chosen->block.jitter;
    Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "GetRemoteRTCPData() => jitter = %lu",
               static_cast<unsigned long>(*jitter));
  }
  if (fraction_lost != nullptr) {
    *fraction_lost = chosen->block.fractionLost;
    Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "GetRemoteRTCPData() => fractionLost = %lu",
               static_cast<unsigned long>(*fraction_lost));
  }
  return 0;
}

// The checks run in a fixed order, and the first that fails decides the last error: not sending,
// null data, bad length, RTCP off. A call with several mistakes reports just the earliest one,
// which the unit test relies on. Null data is refused even with a length of 0.
int32_t Channel::SendApplicationDefinedRTCPPacket(unsigned char sub_type, unsigned int name,
                                                  const char* data,
                                                  unsigned short data_length_in_bytes) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SendApplicationDefinedRTCPPacket()");
  if (!Sending()) {
    SetLastError(VE_NOT_SENDING, kTraceError, "SendApplicationDefinedRTCPPacket() not sending");
    return -1;
  }
  if (data == nullptr) {
    SetLastError(VE_BAD_ARGUMENT, kTraceError,
                 "SendApplicationDefinedRTCPPacket() invalid data value");
    return -1;
  }
  // Application-defined RTCP packets carry their data in whole 32-bit words. A length of 8 passes,
  // 6 leaves a remainder of 2 and is refused, and 0 passes.
  if (data_length_in_bytes % 4 != 0) {
    SetLastError(VE_BAD_ARGUMENT, kTraceError,
                 "SendApplicationDefinedRTCPPacket() invalid length value");
    return -1;
  }
  if (rtp_rtcp_module_->RTCP() == kRtcpOff) {
    SetLastError(VE_RTCP_DISABLED, kTraceError,
                 "SendApplicationDefinedRTCPPacket() RTCP is disabled");
    return -1;
  }
  if (rtp_rtcp_module_->SetRTCPApplicationSpecificData(
          sub_type, name, reinterpret_cast<const uint8_t*>(data), data_length_in_bytes) != 0) {
    SetLastError(VE_SEND_FAILED, kTraceError,
                 "SendApplicationDefinedRTCPPacket() failed to send RTCP packet");
    return -1;
  }
  return 0;
}

// Gives jitter in milliseconds and the channel's own count of discarded packets. It returns 0 even
// when the module has no statistics: the last error is then set with warning level and the outputs
// come from a fresh record.
int32_t Channel::GetRTPStatistics(unsigned int& average_jitter_ms, unsigned int& max_jitter_ms,
                                  unsigned int& discarded_packets) {
  RtpReceiveStatistics statistics;
  if (rtp_rtcp_module_->StatisticsRTP(&statistics) != 0) {
    SetLastError(VE_RTP_STATISTICS_FAILED, kTraceWarning,
                 "GetRTPStatistics() failed to read RTP statistics from the RTP/RTCP module");
    statistics = RtpReceiveStatistics();
  }
  // The module's jitter is divided as a number of samples, so the playout rate is needed to
  // express it as time.
  const int32_t rate = audio_coding_module_->PlayoutFrequency();
  // At 16000 Hz per_ms is 16, so a jitter of 320 samples becomes 20 ms. Both divisions drop the
  // fraction: 44100 Hz gives 44, and a jitter of 15 samples at 16000 Hz gives 0.
  if (rate > 0) {
    // Samples of the playout clock into milliseconds.
    const uint32_t per_ms = static_cast<uint32_t>(rate / 1000);
    // A rate from 1 to 999 would make the divisor 0. In that case, as with a rate of 0 or less,
    // both jitter outputs keep the values the caller passed in.
    if (per_ms > 0) {
      average_jitter_ms = statistics.jitter / per_ms;
      max_jitter_ms = statistics.maxJitter / per_ms;
    }
  }
  discarded_packets = number_of_discarded_packets_;
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(),
             "GetRTPStatistics() => averageJitterMs = %lu, maxJitterMs = %lu, discardedPackets = "
             "%lu)",
             static_cast<unsigned long>(average_jitter_ms),
             static_cast<unsigned long>(max_jitter_ms),
             static_cast<unsigned long>(discarded_packets));
  return 0;
}

// Collects receive statistics, round-trip time and traffic counters from three separate module
// calls. A failure in one part replaces that part's values and the rest is still filled in, so the
// method returns 0 throughout. Only the failed read of receive statistics sets the last error; the
// other two just trace a warning.
int32_t Channel::GetRTPStatistics(RTCPStatistics& stats) {
  RtpReceiveStatistics statistics;
  if (rtp_rtcp_module_->StatisticsRTP(&statistics) != 0) {
    SetLastError(VE_RTP_STATISTICS_FAILED, kTraceWarning,
                 "GetRTPStatistics() failed to read RTP statistics from the RTP/RTCP module");
    statistics = RtpReceiveStatistics();
  }
  stats.fractionLost = statistics.fractionLost;
  stats.cumulativeLost = statistics.cumulativeLost;
  stats.extendedMax = statistics.extendedMax;
  // Here jitter stays in samples, unlike the millisecond outputs of the other overload.
  stats.jitterSamples = statistics.jitter;
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(),
             "GetRTPStatistics() => fractionLost=%lu, cumulativeLost=%lu, extendedMax=%lu, "
             "jitterSamples=%li)",
             static_cast<unsigned long>(stats.fractionLost),
             static_cast<unsigned long>(stats.cumulativeLost),
             static_cast<unsigned long>(stats.extendedMax), static_cast<long>(stats.jitterSamples));

  // This value stands for every case without a measurement: RTCP off, no remote stream, or a
  // failed query. A reported 0 is thus ambiguous here, whereas GetRoundTripTimeSummary() uses -1
  // for an unavailable value.
  uint16_t rtt = 0;
  if (rtp_rtcp_module_->RTCP() == kRtcpOff) {
    Trace::Add(kTraceWarning, kTraceVoice, Id(),
               "GetRTPStatistics() RTCP is disabled => valid RTT measurements cannot be retrieved");
  } else {
    const uint32_t remote_ssrc = rtp_rtcp_module_->RemoteSSRC();
    // An SSRC of 0 is taken to mean that no stream has been received, so the module is not asked.
    if (remote_ssrc == 0) {
      Trace::Add(kTraceWarning, kTraceVoice, Id(),
                 "GetRTPStatistics() failed to measure RTT since no RTP packets have been "
                 "received yet");
    } else {
      uint16_t average = 0, minimum = 0, maximum = 0;
      if (rtp_rtcp_module_->RTT(remote_ssrc, &rtt, &average, &minimum, &maximum) != 0) {
        Trace::Add(kTraceWarning, kTraceVoice, Id(),
                   "GetRTPStatistics() failed to retrieve RTT from the RTP/RTCP module");
        // Drops whatever the failed call may have left in rtt, so the caller sees 0.
        rtt = 0;
      }
    }
  }
  stats.rttMs = rtt;
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "GetRTPStatistics() => rttMs=%d", stats.rttMs);

  uint32_t bytes_sent = 0, packets_sent = 0, bytes_received = 0, packets_received = 0;
  if (rtp_rtcp_module_->DataCountersRTP(&bytes_sent, &packets_sent, &bytes_received,
                                        &packets_received) != 0) {
    Trace::Add(kTraceWarning, kTraceVoice, Id(),
               "GetRTPStatistics() failed to retrieve RTP datacounters => output will not be "
               "complete");
    // All four counters are cleared together, so that a failed read cannot give a mix of filled
    // and unfilled values.
    bytes_sent = packets_sent = bytes_received = packets_received = 0;
  }
  stats.bytesSent = static_cast<int>(bytes_sent);
  stats.packetsSent = static_cast<int>(packets_sent);
  stats.bytesReceived = static_cast<int>(bytes_received);
  stats.packetsReceived = static_cast<int>(packets_received);
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(),
             "GetRTPStatistics() => bytesSent=%d, packetsSent=%d, bytesReceived=%d, "
             "packetsReceived=%d)",
             stats.bytesSent, stats.packetsSent, stats.bytesReceived, stats.packetsReceived);
  return 0;
}

// Marks an unavailable measurement with -1 in all three fields and still returns 0. Callers must
// look at the fields, not the return value, to learn whether there is a round-trip time.
int32_t Channel::GetRoundTripTimeSummary(MetricSummary& delays_ms) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::GetRoundTripTimeSummary()");
  if (rtp_rtcp_module_->RTCP() == kRtcpOff) {
    delays_ms.minimum = delays_ms.maximum = delays_ms.average = -1;
    Trace::Add(kTraceWarning, kTraceVoice, Id(),
               "Channel::GetRoundTripTimeSummary() RTCP is disabled => valid RTT measurements "
               "cannot be retrieved");
    return 0;
  }
  const uint32_t remote_ssrc = rtp_rtcp_module_->RemoteSSRC();
  // This only warns. The query below still runs with SSRC 0, and its failure is what puts -1 into
  // the fields.
  if (remote_ssrc == 0) {
    Trace::Add(kTraceWarning, kTraceVoice, Id(),
               "Channel::GetRoundTripTimeSummary() unable to measure RTT since no RTP packet has "
               "been received yet");
  }
  uint16_t rtt = 0, average = 0, minimum = 0, maximum = 0;
  if (rtp_rtcp_module_->RTT(remote_ssrc, &rtt, &average, &minimum, &maximum) != 0) {
    delays_ms.minimum = delays_ms.maximum = delays_ms.average = -1;
    Trace::Add(kTraceWarning, kTraceVoice, Id(),
               "GetRoundTripTimeSummary unable to retrieve RTT values from the RTCP layer");
    return 0;
  }
  delays_ms.minimum = minimum;
  delays_ms.maximum = maximum;
  delays_ms.average = average;
  return 0;
}

// Clears only the round-trip times kept for the current remote source. The module's result is
// passed on as it is, without setting the last error.
int32_t Channel::ResetRTCPStatistics() {
  return rtp_rtcp_module_->ResetRTT(rtp_rtcp_module_->RemoteSSRC());
}

// A result of 0 is what the other methods here treat as no stream received; this one still returns
// success with it.
int32_t Channel::GetRemoteSSRC(unsigned int& ssrc) {
  ssrc = rtp_rtcp_module_->RemoteSSRC();
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "GetRemoteSSRC() => ssrc=%lu",
             static_cast<unsigned long>(ssrc));
  return 0;
}

// Returns the number of entries written, 0 for an empty list, or -1 for a null array. Entries past
// the returned count are not touched, so the caller must read no further than that.
int Channel::GetRemoteCSRCs(unsigned int arr_csrc[15]) {
  if (arr_csrc == nullptr) {
    SetLastError(VE_BAD_ARGUMENT, kTraceError, "GetRemoteCSRCs() invalid array argument");
    return -1;
  }
  // The received stream's list: what the peer's mixer put in its packets.
  // The module's own sender list, which the call would give otherwise, is
  // what this side sends; asked for the remote contributors, that is a
  // wrong answer (empty unless this side mixes).
  uint32_t csrcs[15];
  int32_t count = rtp_rtcp_module_->RemoteCSRCs(csrcs);
  // A negative result from the module is treated like an empty list, so it does not reach the
  // caller as an error.
  if (count <= 0) {
    Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "GetRemoteCSRCs() => list is empty!");
    return 0;
  }
  // Keeps the loop within the 15 elements that both arrays have.
  if (count > 15) count = 15;
  for (int32_t i = 0; i < count; ++i) {
    arr_csrc[i] = csrcs[i];
    Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "GetRemoteCSRCs() => arrCSRC[%d]=%lu", i,
               static_cast<unsigned long>(csrcs[i]));
  }
  return count;
}

// Passes an application-defined packet from the peer on to the registered observer. The observer
// receives this channel's channel_id_ rather than the id argument, which is only traced, and it
// takes data before length, the reverse of the order here.
void Channel::OnApplicationDataReceived(int32_t id, uint8_t sub_type, uint32_t name,
                                        uint16_t length, const uint8_t* data) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
             "Channel::OnApplicationDataReceived(id=%d, subType=%u, name=%u, length=%u)", id,
             sub_type, name, length);
  // The lock is held during the observer call as well as the check, so code that takes the same
  // lock to change the observer waits until the callback has returned. A slow observer keeps that
  // lock for its whole run.
  CriticalSectionScoped cs(callback_crit_sect_.get());
  if (rtcp_observer_ && rtcp_observer_ptr_ != nullptr) {
    rtcp_observer_ptr_->OnApplicationDataReceived(channel_id_, sub_type, name, data, length);
  }
}

}  // namespace voe
}  // namespace morva
