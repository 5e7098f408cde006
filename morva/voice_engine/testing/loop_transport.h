// An application transport for tests and tools: keeps a copy of every
// packet a channel sends and, when given a receiver, hands it straight to
// that channel's external receive entries (a loop without sockets).
#ifndef MORVA_VOICE_ENGINE_TESTING_LOOP_TRANSPORT_H_
#define MORVA_VOICE_ENGINE_TESTING_LOOP_TRANSPORT_H_

#include <cstdint>
#include <mutex>
#include <vector>

#include "morva/rtp_rtcp/transport.h"

namespace morva {

namespace voe {
class Channel;
}  // namespace voe

namespace voe_test {

class LoopTransport : public Transport {
 public:
  explicit LoopTransport(voe::Channel* receiver = nullptr) : receiver_(receiver) {}

  int SendPacket(int channel, const void* data, int length) override;
  int SendRTCPPacket(int channel, const void* data, int length) override;

  void set_receiver(voe::Channel* receiver);
  // What SendPacket answers: the length (-1: fail every send).
  void set_result(int result);
  // Keep the packets (the default) or only count them.
  void set_keep(bool keep);

  std::vector<std::vector<uint8_t>> rtp_packets() const;
  std::vector<std::vector<uint8_t>> rtcp_packets() const;
  int rtp_count() const;
  int rtcp_count() const;
  std::vector<int> channels() const;

 private:
  int Send(bool rtcp, int channel, const void* data, int length);

  mutable std::mutex mutex_;
  voe::Channel* receiver_;
  int result_ = 0;
  bool keep_ = true;
  int rtp_count_ = 0;
  int rtcp_count_ = 0;
  std::vector<std::vector<uint8_t>> rtp_;
  std::vector<std::vector<uint8_t>> rtcp_;
  std::vector<int> channels_;
};

}  // namespace voe_test
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_TESTING_LOOP_TRANSPORT_H_
