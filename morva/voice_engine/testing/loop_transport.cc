/*
 * Both kinds of packet go through one private Send, which records under the mutex and then calls
 * the receiver on the sending thread. The setters and the copying getters take the same mutex, so
 * a test can change the script or read the packets while a channel is sending.
 */
#include "morva/voice_engine/testing/loop_transport.h"

#include "morva/voice_engine/channel.h"

namespace morva {
namespace voe_test {

int LoopTransport::SendPacket(int channel, const void* data, int length) {
  return Send(false, channel, data, length);
}

int LoopTransport::SendRTCPPacket(int channel, const void* data, int length) {
  return Send(true, channel, data, length);
}

int LoopTransport::Send(bool rtcp, int channel, const void* data, int length) {
  voe::Channel* receiver;
  int result;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (keep_) {
      (rtcp ? rtcp_ : rtp_).emplace_back(bytes, bytes + length);
      // One list for RTP and RTCP together, in the order of sending.
      channels_.push_back(channel);
    }
    ++(rtcp ? rtcp_count_ : rtp_count_);
    receiver = receiver_;
    // Only a negative script counts: -1 fails the send, while 0 or 5 with a 172-byte packet both
    // answer 172.
    result = result_ < 0 ? result_ : length;
  }
  // Runs after the lock is released, because a receiver that replies through this transport would
  // otherwise block on mutex_. A failed send is recorded but not delivered.
  if (result >= 0 && receiver != nullptr) {
    const int8_t* packet = static_cast<const int8_t*>(data);
    if (rtcp) {
      receiver->ReceivedRTCPPacket(packet, length);
    } else {
      receiver->ReceivedRTPPacket(packet, length);
    }
  }
  return result;
}

void LoopTransport::set_receiver(voe::Channel* receiver) {
  std::lock_guard<std::mutex> lock(mutex_);
  receiver_ = receiver;
}

void LoopTransport::set_result(int result) {
  std::lock_guard<std::mutex> lock(mutex_);
  result_ = result;
}

void LoopTransport::set_keep(bool keep) {
  std::lock_guard<std::mutex> lock(mutex_);
  keep_ = keep;
}

std::vector<std::vector<uint8_t>> LoopTransport::rtp_packets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rtp_;
}

std::vector<std::vector<uint8_t>> LoopTransport::rtcp_packets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rtcp_;
}

int LoopTransport::rtp_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rtp_count_;
}

int LoopTransport::rtcp_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rtcp_count_;
}

std::vector<int> LoopTransport::channels() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return channels_;
}

}  // namespace voe_test
}  // namespace morva
