// Test support: a port whose socket is a list of what it sent; packets
// reach it through OnReadPacket, as the test hands them over.

#ifndef VESK_P2P_BASE_RECORDINGPORT_TESTUTIL_H_
#define VESK_P2P_BASE_RECORDINGPORT_TESTUTIL_H_

#include <string>
#include <vector>

#include "vesk/p2p/base/port.h"

namespace p2p {

// One successful SendTo: a copy of the bytes, the destination and the caller's payload flag.
struct PortSentPacket {
  std::string data;
  vesk_base::SocketAddress addr;
  bool payload;
};

// A port whose socket is a list of what it sent.
class RecordingPort : public Port {
 public:
  // The socket factory is null and the port range 0 to 0, since this class opens no socket.
  RecordingPort(vesk_base::Thread* thread, vesk_base::Network* network,
                const vesk_base::SocketAddress& address,
                const std::string& ufrag, const std::string& pwd)
      : Port(thread, kLocalPortType, nullptr, network, address.ipaddr(), 0, 0,
             ufrag, pwd),
        address_(address) {}
  // Writes through the pointer, so a test that aims destroyed_flag_ at its own variable can read
  // it after the port is gone. That variable must outlive the port.
  ~RecordingPort() override { *destroyed_flag_ = true; }

  using Port::AddAddress;
  using Port::OnReadPacket;
  using Port::Start;

  void PrepareAddress() override {
    AddAddress(address_, address_, kUdpProtocolName, true);
  }
  Connection* CreateConnection(const Candidate& remote,
                               CandidateOrigin) override {
    // Anything but UDP to a compatible address gives null, and no connection is added.
    if (remote.protocol() != kUdpProtocolName ||
        !IsCompatibleAddress(remote.address())) {
      return nullptr;
    }
    Connection* conn = new ProxyConnection(this, 0, remote);
    AddConnection(conn);
    return conn;
  }
  int SendTo(const void* data, size_t size,
             const vesk_base::SocketAddress& addr, bool payload) override {
    // A failed send returns before the list is touched, so sent_ holds successful sends only.
    if (fail_sends_) return -1;
    sent_.push_back(
        {std::string(static_cast<const char*>(data), size), addr, payload});
    return static_cast<int>(size);
  }
  int SetOption(vesk_base::Socket::Option, int) override {
    ++set_option_calls_;
    return option_result_;
  }
  // The same value each time, whether or not a send has failed.
  int GetError() override { return 10055; }

  std::vector<PortSentPacket> sent_;
  bool fail_sends_ = false;
  int set_option_calls_ = 0;
  int option_result_ = 0;
  bool destroyed_ = false;
  // Points at the port's own member by default, so the destructor has a valid place to write.
  bool* destroyed_flag_ = &destroyed_;

 private:
  vesk_base::SocketAddress address_;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_RECORDINGPORT_TESTUTIL_H_
