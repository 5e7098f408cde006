// Test and demo support: a voice media channel that records what the voice
// channel asks of it and lets a test choose its answers.

#ifndef VESK_SESSION_PHONE_FAKEVOICEMEDIACHANNEL_TESTUTIL_H_
#define VESK_SESSION_PHONE_FAKEVOICEMEDIACHANNEL_TESTUTIL_H_

#include <string>
#include <utility>
#include <vector>

#include "vesk/base/timeutils.h"
#include "vesk/session/phone/mediachannel.h"

namespace phone {

// Recorded arguments land in the public fields, which a test reads afterwards; the fail flags and
// canned values are set beforehand. The overrides returning bool report success unless
// fail_streams or fail_playout is set. Nothing here locks, so read the fields when no other thread
// is calling in.
class FakeVoiceMediaChannel : public VoiceMediaChannel {
 public:
  void OnPacketReceived(vesk_base::Buffer* packet) override {
    // Builds a string from pointer and length, so the record outlives the buffer and zero bytes
    // inside the packet are kept.
    rtp_packets.emplace_back(packet->data(), packet->length());
  }
  void OnRtcpReceived(vesk_base::Buffer* packet) override {
    rtcp_packets.emplace_back(packet->data(), packet->length());
  }
  bool AddSendStream(const StreamParams& s) override {
    // A refused stream is not recorded, so send_streams holds accepted ones only.
    if (fail_streams) return false;
    send_streams.push_back(s);
    return true;
  }
  // Leaves send_streams alone: the list is a history of additions, not the set of live streams.
  bool RemoveSendStream(uint32_t) override { return true; }
  bool AddRecvStream(const StreamParams& s) override {
    if (fail_streams) return false;
    recv_streams.push_back(s);
    return true;
  }
  bool RemoveRecvStream(uint32_t) override { return true; }
  bool Mute(bool on) override {
    muted = on;
    return true;
  }
  bool SetRecvRtpHeaderExtensions(
      const std::vector<RtpHeaderExtension>&) override {
    return true;
  }
  bool SetSendRtpHeaderExtensions(
      const std::vector<RtpHeaderExtension>&) override {
    return true;
  }
  bool SetSendBandwidth(bool, int) override { return true; }
  bool SetRecvCodecs(const std::vector<AudioCodec>& c) override {
    recv_codecs = c;
    return true;
  }
  bool SetSendCodecs(const std::vector<AudioCodec>& c) override {
    send_codecs = c;
    return true;
  }
  bool SetPlayout(bool p) override {
    // The request is stored even when fail_playout makes the call report failure, so a test can
    // still see what was asked for.
    playout = p;
    return !fail_playout;
  }
  bool SetSend(SendFlags f) override {
    send = f;
    // Keeps the base class's sending state in step with the flag; SEND_NOTHING turns it off.
    set_sending(f != SEND_NOTHING);
    return true;
  }
  bool GetActiveStreams(
      std::vector<std::pair<uint32_t, int>>* actives) override {
    // Replaces whatever the caller passed with a single entry, SSRC 7 at level 3.
    actives->assign(1, std::make_pair(7u, 3));
    return true;
  }
  int GetOutputLevel() override { return 5; }
  int GetTimeSinceLastTyping() override { return time_since_typing; }
  bool SetTypingDetectionParameters(int time_window, int cost_per_typing,
                                    int reporting_threshold,
                                    int penalty_decay) override {
    typing_params = {time_window, cost_per_typing, reporting_threshold,
                     penalty_decay};
    return true;
  }
  bool SetOutputScaling(uint32_t, double l, double r) override {
    // The SSRC is ignored, so one left and right pair serves all streams and the last call wins.
    scale_left = l;
    scale_right = r;
    return true;
  }
  bool GetOutputScaling(uint32_t, double* l, double* r) override {
    *l = scale_left;
    *r = scale_right;
    return true;
  }
  bool SetRingbackTone(const char* buf, int len) override {
    // Copies len bytes without looking for a terminator, so buf must hold at least that many.
    ringback.assign(buf, len);
    return true;
  }
  bool PlayRingbackTone(uint32_t, bool play, bool) override {
    ringback_playing = play;
    return true;
  }
  bool PressDTMF(int event, bool) override {
    dtmf.push_back(event);
    return true;
  }
  bool GetStats(VoiceMediaInfo* info) override {
    ++stats_polls;
    // Grows together with stats_polls, so entry i is the time of poll i, counting from zero.
    stats_times.push_back(vesk_base::Time());
    // Leaves exactly one sender entry, whatever number the caller's list had.
    info->senders.resize(1);
    return true;
  }
  void GetLastMediaError(uint32_t* ssrc, Error* error) override {
    *ssrc = 99;
    *error = ERROR_OTHER;
  }
  bool SetOptions(const AudioOptions& o) override {
    options = o;
    return true;
  }
  bool GetOptions(AudioOptions* o) const override {
    *o = options;
    return true;
  }

  // Sends through the channel's network interface, as an engine does.
  bool SendRtp(vesk_base::Buffer* packet) { return SendPacket(packet); }

  std::vector<std::string> rtp_packets, rtcp_packets;
  std::vector<StreamParams> send_streams, recv_streams;
  std::vector<AudioCodec> recv_codecs, send_codecs;
  std::vector<int> typing_params, dtmf;
  std::string ringback;
  AudioOptions options;
  bool muted = false, playout = false, fail_playout = false;
  bool fail_streams = false, ringback_playing = false;
  SendFlags send = SEND_NOTHING;
  double scale_left = 1, scale_right = 1;
  // Returned as is by GetTimeSinceLastTyping; a test overwrites it to simulate typing.
  int time_since_typing = -1;
  int stats_polls = 0;
  std::vector<uint32_t> stats_times;  // when each poll ran
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_FAKEVOICEMEDIACHANNEL_TESTUTIL_H_
