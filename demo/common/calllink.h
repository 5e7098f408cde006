// One direction of a call demo's in-process network: packets queued by the
// engines' threads (RTP dropped at random with |loss| percent, RTP and RTCP
// optionally dumped for text2pcap), handed to the peer channel on the main
// thread.
#ifndef DEMO_COMMON_CALLLINK_H_
#define DEMO_COMMON_CALLLINK_H_

#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "demo/common/text2pcap_dump.h"
#include "vesk/base/buffer.h"
#include "vesk/session/phone/mediachannel.h"

// Carries packets one way between two media channels. The sending side calls SendPacket or
// SendRtcp, which copy the bytes into a queue under a mutex, and Deliver later hands them to the
// peer in order, on the thread that calls it. The mutex covers the queue, the counters, the random
// generator and the dumps but not the peer pointer, so set_peer must not run alongside Deliver.
class CallLink : public phone::MediaChannel::NetworkInterface {
 public:
  // The loss comes in percent and is kept as a fraction, so 5 becomes 0.05. The fixed seed repeats
  // the same sequence of draws in each run.
  CallLink(double loss, FILE* rtp_dump, FILE* rtcp_dump,
           std::chrono::steady_clock::time_point start)
      : loss_(loss / 100.0), rtp_dump_(rtp_dump), rtcp_dump_(rtcp_dump), start_(start),
        random_(1234) {}
  void set_peer(phone::MediaChannel* peer) { peer_ = peer; }

  bool SendPacket(vesk_base::Buffer* packet) override { return Queue(packet, true); }
  bool SendRtcp(vesk_base::Buffer* packet) override { return Queue(packet, false); }
  int SetOption(phone::MediaChannel::SocketType, vesk_base::Socket::Option, int) override {
    return 0;
  }

  void Deliver() {
    std::deque<std::pair<bool, std::vector<char>>> packets;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Taking the whole queue at once frees the mutex before the peer is called. A peer that
      // sends through this link in response would otherwise lock the same mutex twice; its packet
      // now waits for the next Deliver.
      packets.swap(queue_);
    }
    for (auto& [rtp, bytes] : packets) {
      vesk_base::Buffer packet(bytes.data(), bytes.size());
      // Without a peer the packets taken are discarded, not kept for later.
      if (peer_ == nullptr) continue;
      if (rtp) {
        peer_->OnPacketReceived(&packet);
      } else {
        peer_->OnRtcpReceived(&packet);
      }
    }
  }
  int sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }
  int dropped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
  }

 private:
  bool Queue(vesk_base::Buffer* packet, bool rtp) {
    std::lock_guard<std::mutex> lock(mutex_);
    FILE* dump = rtp ? rtp_dump_ : rtcp_dump_;
    // Dumped before the loss is decided, so the dump also holds the packets that are then dropped.
    if (dump != nullptr) Text2pcapDumpPacket(dump, start_, packet->data(), packet->length());
    if (rtp) {
      ++sent_;
      // Draws lie from 0 up to but not including 1, so a loss of 0 drops nothing and 100 percent
      // drops each RTP packet.
      if (std::uniform_real_distribution<double>(0, 1)(random_) < loss_) {
        ++dropped_;
        // The sender is told of success, as on a real network where loss goes unnoticed; sent_ has
        // counted the packet too.
        return true;
      }
    }
    queue_.emplace_back(rtp, std::vector<char>(packet->data(), packet->data() + packet->length()));
    return true;
  }

  const double loss_;
  FILE* rtp_dump_;
  FILE* rtcp_dump_;
  std::chrono::steady_clock::time_point start_;
  std::mt19937 random_;
  std::mutex mutex_;
  std::deque<std::pair<bool, std::vector<char>>> queue_;
  phone::MediaChannel* peer_ = nullptr;
  int sent_ = 0, dropped_ = 0;
};

#endif  // DEMO_COMMON_CALLLINK_H_
