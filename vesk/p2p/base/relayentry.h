// One peer's path through the relay port's server: the server connection it
// is on, whether the server has allocated for it and whether it is locked to
// its peer.

#ifndef VESK_P2P_BASE_RELAYENTRY_H_
#define VESK_P2P_BASE_RELAYENTRY_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vesk/base/asyncpacketsocket.h"
#include "vesk/base/messagehandler.h"
#include "vesk/base/signals.h"
#include "vesk/base/socketaddress.h"
#include "vesk/p2p/base/portallocator.h"
#include "vesk/p2p/base/stunrequest.h"

namespace p2p {

class RelayPort;
class RelayEntry;

// The socket to one server address and the allocate requests sent on it.
class RelayConnection : public sig::has_slots<> {
 public:
  RelayConnection(const ProtocolAddress* protocol_address,
                  vesk_base::AsyncPacketSocket* socket,
                  vesk_base::Thread* thread);
  ~RelayConnection() override;

  vesk_base::AsyncPacketSocket* socket() const { return socket_.get(); }
  const ProtocolAddress* protocol_address() const { return protocol_address_; }
  StunRequestManager* requests() { return &requests_; }

  int SetSocketOption(vesk_base::Socket::Option opt, int value);
  bool CheckResponse(StunMessage* msg) { return requests_.CheckResponse(msg); }
  int Send(const void* data, size_t size);
  void SendAllocateRequest(RelayEntry* entry, int delay);

 private:
  void OnSendPacket(const void* data, size_t size, StunRequest* req);

  std::unique_ptr<vesk_base::AsyncPacketSocket> socket_;
  const ProtocolAddress* protocol_address_;
  StunRequestManager requests_;
};

class RelayEntry : public vesk_base::MessageHandler, public sig::has_slots<> {
 public:
  static constexpr uint32_t kMsgConnectTimeout = 1;
  // Deletes a replaced connection once the current message is handled.
  static constexpr uint32_t kMsgDeleteConnection = 2;

  RelayEntry(RelayPort* port, const vesk_base::SocketAddress& ext_addr);
  ~RelayEntry() override;

  RelayPort* port() const { return port_; }
  const vesk_base::SocketAddress& address() const { return ext_addr_; }
  void set_address(const vesk_base::SocketAddress& addr) { ext_addr_ = addr; }
  bool connected() const { return connected_; }
  bool locked() const { return locked_; }
  size_t server_index() const { return server_index_; }
  void set_server_index(size_t index) { server_index_ = index; }
  RelayConnection* current_connection() const { return current_.get(); }

  void Connect();
  // The server has allocated |mapped| for this entry.
  void OnConnect(const vesk_base::SocketAddress& mapped,
                 RelayConnection* connection);
  // Bytes handed to the socket; 0 without a connection.
  int SendTo(const void* data, size_t size,
             const vesk_base::SocketAddress& addr);
  // Moves on to the next server address unless |socket| is not the current
  // connection's.
  void HandleConnectFailure(vesk_base::AsyncPacketSocket* socket);
  void ScheduleKeepAlive();
  int SetSocketOption(vesk_base::Socket::Option opt, int value);

 private:
  void OnMessage(vesk_base::Message* msg) override;
  void OnSocketConnect(vesk_base::AsyncPacketSocket* socket);
  void OnSocketClose(vesk_base::AsyncPacketSocket* socket, int error);
  void OnReadPacket(vesk_base::AsyncPacketSocket* socket, const char* data,
                    size_t size, const vesk_base::SocketAddress& remote_addr);

  RelayPort* port_;
  vesk_base::SocketAddress ext_addr_;
  size_t server_index_ = 0;
  bool connected_ = false;
  bool locked_ = false;
  std::unique_ptr<RelayConnection> current_;
};

// An allocate request of one entry on one connection.
class AllocateRequest : public StunRequest {
 public:
  AllocateRequest(RelayEntry* entry, RelayConnection* connection);

 protected:
  void Prepare(StunMessage* request) override;
  int GetNextDelay() override;
  void OnResponse(StunMessage* response) override;
  void OnErrorResponse(StunMessage* response) override;
  void OnTimeout() override;

 private:
  RelayEntry* entry_;
  RelayConnection* connection_;
  uint32_t start_time_;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_RELAYENTRY_H_
