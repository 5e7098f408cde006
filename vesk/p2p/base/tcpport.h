// The port for ICE over TCP streams: it may listen for peers' streams, offers
// a host candidate of type "local" and protocol "tcp", and makes one
// connection with a stream of its own per remote TCP candidate. The packet
// sockets frame every packet; this port never sees the framing.

#ifndef VESK_P2P_BASE_TCPPORT_H_
#define VESK_P2P_BASE_TCPPORT_H_

#include <cstddef>
#include <list>
#include <memory>
#include <string>

#include "vesk/base/asyncpacketsocket.h"
#include "vesk/p2p/base/port.h"

namespace p2p {

class TCPConnection;

class TCPPort : public Port {
 public:
  // Accepted streams kept while no connection takes them; the oldest one is
  // closed when another arrives past this number.
  static constexpr size_t kMaxIncoming = 64;

  // A port whose listening socket (with |allow_listen|) is made, or null.
  static TCPPort* Create(vesk_base::Thread* thread,
                         vesk_base::PacketSocketFactory* factory,
                         vesk_base::Network* network,
                         const vesk_base::IPAddress& ip, int min_port,
                         int max_port, const std::string& username,
                         const std::string& password, bool allow_listen);
  ~TCPPort() override;

  void PrepareAddress() override;
  Connection* CreateConnection(const Candidate& address,
                               CandidateOrigin origin) override;
  int SendTo(const void* data, size_t size,
             const vesk_base::SocketAddress& addr, bool payload) override;
  int SetOption(vesk_base::Socket::Option opt, int value) override;
  int GetOption(vesk_base::Socket::Option opt, int* value);
  int GetError() override { return error_; }

  bool incoming_only() const { return incoming_only_; }
  void set_incoming_only(bool value) { incoming_only_ = value; }
  size_t incoming_count() const { return incoming_.size(); }

 protected:
  TCPPort(vesk_base::Thread* thread, vesk_base::PacketSocketFactory* factory,
          vesk_base::Network* network, const vesk_base::IPAddress& ip,
          int min_port, int max_port, const std::string& username,
          const std::string& password, bool allow_listen);
  bool Init();

 private:
  struct Incoming {
    vesk_base::SocketAddress addr;
    vesk_base::AsyncPacketSocket* socket;
  };

  // The accepted stream from |addr|, taken out of the list with |remove|.
  vesk_base::AsyncPacketSocket* GetIncoming(
      const vesk_base::SocketAddress& addr, bool remove);
  void OnNewConnection(vesk_base::AsyncPacketSocket* socket,
                       vesk_base::AsyncPacketSocket* new_socket);
  void OnAddressReady(vesk_base::AsyncPacketSocket* socket,
                      const vesk_base::SocketAddress& address);
  void OnStreamPacket(vesk_base::AsyncPacketSocket* socket, const char* data,
                      size_t size, const vesk_base::SocketAddress& remote_addr);

  bool incoming_only_ = false;
  bool allow_listen_;
  std::unique_ptr<vesk_base::AsyncPacketSocket> socket_;
  int error_ = 0;
  std::list<Incoming> incoming_;

  friend class TCPConnection;
};

class TCPConnection : public Connection {
 public:
  // With |socket| null the connection connects out to the candidate.
  TCPConnection(TCPPort* port, const Candidate& candidate,
                vesk_base::AsyncPacketSocket* socket = nullptr);
  ~TCPConnection() override;

  int Send(const void* data, size_t size) override;
  int GetError() override { return error_; }

  vesk_base::AsyncPacketSocket* socket() const { return socket_.get(); }

 private:
  void OnConnect(vesk_base::AsyncPacketSocket* socket);
  void OnClose(vesk_base::AsyncPacketSocket* socket, int error);
  void OnStreamReadPacket(vesk_base::AsyncPacketSocket* socket,
                          const char* data, size_t size,
                          const vesk_base::SocketAddress& remote_addr);

  std::unique_ptr<vesk_base::AsyncPacketSocket> socket_;
  int error_ = 0;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_TCPPORT_H_
