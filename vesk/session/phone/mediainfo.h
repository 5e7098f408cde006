// Statistics of media streams as the media channels report them. A value
// that could not be measured is -1 unless said otherwise.

#ifndef VESK_SESSION_PHONE_MEDIAINFO_H_
#define VESK_SESSION_PHONE_MEDIAINFO_H_

#include <cstdint>
#include <string>
#include <vector>

#include "vesk/session/phone/streamparams.h"

namespace phone {

// Fields start at 0, not at the -1 that marks an unmeasured value, so whoever fills the struct
// must write -1 itself; a field left alone reads as a real zero.
struct VoiceSenderInfo {
  uint32_t ssrc = 0;
  std::string codec_name;
  int bytes_sent = 0;
  int packets_sent = 0;
  int packets_lost = 0;
  float fraction_lost = 0.0f;  // 0 to 1
  int ext_seqnum = 0;
  int rtt_ms = 0;
  int jitter_ms = 0;
  int audio_level = 0;
  int echo_delay_median_ms = 0;
  int echo_delay_std_ms = 0;
  int echo_return_loss = 0;
  int echo_return_loss_enhancement = 0;
};

struct VoiceReceiverInfo {
  uint32_t ssrc = 0;
  int bytes_rcvd = 0;
  int packets_rcvd = 0;
  int packets_lost = 0;
  float fraction_lost = 0.0f;
  int ext_seqnum = 0;
  int jitter_ms = 0;
  int jitter_buffer_ms = 0;
  int jitter_buffer_preferred_ms = 0;
  int delay_estimate_ms = 0;
  int audio_level = 0;
};

struct VideoSenderInfo {
  // Returns 0 when there are no SSRCs, so callers must take 0 as "none". With SSRCs 11 and 12 it
  // returns 11, so the order of the list matters.
  uint32_t first_ssrc() const { return ssrcs.empty() ? 0 : ssrcs[0]; }

  // One entry may cover several SSRCs, unlike the voice structs, which hold exactly one.
  std::vector<uint32_t> ssrcs;
  std::vector<SsrcGroup> ssrc_groups;
  std::string codec_name;
  int bytes_sent = 0;
  int packets_sent = 0;
  int packets_cached = 0;
  int packets_lost = 0;
  float fraction_lost = 0.0f;
  int firs_rcvd = 0;
  int nacks_rcvd = 0;
  int rtt_ms = 0;
  int frame_width = 0;
  int frame_height = 0;
  int framerate_input = 0;
  int framerate_sent = 0;
  int nominal_bitrate = 0;
  int preferred_bitrate = 0;
};

struct VideoReceiverInfo {
  // Same rule as for the sender: 0 stands for an empty list.
  uint32_t first_ssrc() const { return ssrcs.empty() ? 0 : ssrcs[0]; }

  std::vector<uint32_t> ssrcs;
  std::vector<SsrcGroup> ssrc_groups;
  int bytes_rcvd = 0;
  int packets_rcvd = 0;
  int packets_lost = 0;
  int packets_concealed = 0;
  float fraction_lost = 0.0f;
  int firs_sent = 0;
  int nacks_sent = 0;
  int frame_width = 0;
  int frame_height = 0;
  int framerate_rcvd = 0;
  int framerate_decoded = 0;
  int framerate_output = 0;
};

// 0 where the engine could not supply a value.
struct BandwidthEstimationInfo {
  int available_send_bandwidth = 0;
  int available_recv_bandwidth = 0;
  int target_enc_bitrate = 0;
  int actual_enc_bitrate = 0;
  int retransmit_bitrate = 0;
  int transmit_bitrate = 0;
  int bucket_delay = 0;
};

// One report of a channel's media monitor.
struct VoiceMediaInfo {
  // Lets one object serve for report after report; entries appended without it would pile up
  // behind the old ones.
  void Clear() {
    senders.clear();
    receivers.clear();
  }
  std::vector<VoiceSenderInfo> senders;
  std::vector<VoiceReceiverInfo> receivers;
};

// Besides the streams this carries bandwidth estimates, which belong to no single stream. Clear()
// names each list by hand, so a list added here must be added there too, or old entries would
// survive into the next report.
struct VideoMediaInfo {
  void Clear() {
    senders.clear();
    receivers.clear();
    bw_estimations.clear();
  }
  std::vector<VideoSenderInfo> senders;
  std::vector<VideoReceiverInfo> receivers;
  std::vector<BandwidthEstimationInfo> bw_estimations;
};

// Data streams are reported by SSRC alone, with no counters.
struct DataSenderInfo {
  uint32_t ssrc = 0;
};

struct DataReceiverInfo {
  uint32_t ssrc = 0;
};

// Has the same shape and Clear() as the voice report, so the kinds can be handled alike.
struct DataMediaInfo {
  void Clear() {
    senders.clear();
    receivers.clear();
  }
  std::vector<DataSenderInfo> senders;
  std::vector<DataReceiverInfo> receivers;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_MEDIAINFO_H_
