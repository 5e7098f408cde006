/*
 * Carries ICE traffic over TCP streams. Init opens a listening socket if allowed, and
 * PrepareAddress or OnAddressReady publishes the local address. Accepted streams wait in
 * incoming_, owned by the port, and their packets go to Port::OnReadPacket; CreateConnection moves
 * a waiting stream with a matching address into a TCPConnection, or lets the connection open a
 * stream of its own. SendTo looks for the stream by remote address, first among the connections
 * and then among the waiting streams, while TCPConnection::Send writes straight to its own stream
 * once the connection is writable.
 */
#include "vesk/p2p/base/tcpport.h"

#include "platform/errors.h"
#include "vesk/base/logging.h"

namespace p2p {

using vesk_base::AsyncPacketSocket;
using vesk_base::SocketAddress;

TCPPort* TCPPort::Create(vesk_base::Thread* thread,
                         vesk_base::PacketSocketFactory* factory,
                         vesk_base::Network* network,
                         const vesk_base::IPAddress& ip, int min_port,
                         int max_port, const std::string& username,
                         const std::string& password, bool allow_listen) {
  auto* port = new TCPPort(thread, factory, network, ip, min_port, max_port,
                           username, password, allow_listen);
  // Opening the listening socket can fail, which the constructor has no return value to report, so
  // it happens in Init and a failed port never reaches the caller.
  if (!port->Init()) {
    delete port;
    return nullptr;
  }
  return port;
}

TCPPort::TCPPort(vesk_base::Thread* thread,
                 vesk_base::PacketSocketFactory* factory,
                 vesk_base::Network* network, const vesk_base::IPAddress& ip,
                 int min_port, int max_port, const std::string& username,
                 const std::string& password, bool allow_listen)
    : Port(thread, kLocalPortType, factory, network, ip, min_port, max_port,
           username, password),
      allow_listen_(allow_listen) {}

TCPPort::~TCPPort() {
  // Streams no connection took are this port's to close.
  for (Incoming& entry : incoming_) delete entry.socket;
  incoming_.clear();
}

bool TCPPort::Init() {
  if (!allow_listen_) return true;
  socket_.reset(socket_factory()->CreateServerTcpSocket(
      SocketAddress(ip(), 0), min_port(), max_port(), false));
  if (!socket_) {
    LOG(LS_ERROR) << LogPrefix() << "TCP socket creation failed.";
    return false;
  }
  socket_->SignalNewConnection.connect(this, &TCPPort::OnNewConnection);
  socket_->SignalAddressReady.connect(this, &TCPPort::OnAddressReady);
  return true;
}

void TCPPort::PrepareAddress() {
  if (socket_) {
    const AsyncPacketSocket::State state = socket_->GetState();
    LOG(LS_ERROR) << LogPrefix() << static_cast<int>(state);
    // In other states nothing is published here, and the address follows from OnAddressReady once
    // the socket signals it.
    if (state == AsyncPacketSocket::STATE_BOUND ||
        state == AsyncPacketSocket::STATE_CLOSED) {
      SocketAddress local = socket_->GetLocalAddress();
      AddAddress(local, local, kTcpProtocolName, true);
    }
  } else {
    LOG(LS_INFO) << LogPrefix() << "Not listening due to firewall restrictions.";
    SocketAddress local(ip(), 0);
    AddAddress(local, local, kTcpProtocolName, true);
  }
}

void TCPPort::OnAddressReady(AsyncPacketSocket* /*socket*/,
                             const SocketAddress& address) {
  AddAddress(address, address, kTcpProtocolName, true);
}

void TCPPort::OnNewConnection(AsyncPacketSocket* /*socket*/,
                              AsyncPacketSocket* new_socket) {
  // The list is bounded where every accepted stream would otherwise stay
  // until the port goes: a peer that opens streams and never checks on them
  // would hold a descriptor and a buffer each without end.
  if (incoming_.size() >= kMaxIncoming) {
    // New streams are appended, so the front is the oldest. Making room first keeps the list at 64
    // at most: when the 65th stream arrives, the first is closed and the size goes 64, 63, 64.
    Incoming oldest = incoming_.front();
    incoming_.pop_front();
    LOG(LS_WARNING) << LogPrefix() << "Too many unclaimed streams; closing "
                    << oldest.addr.ToString();
    delete oldest.socket;
  }
  Incoming entry{new_socket->GetRemoteAddress(), new_socket};
  incoming_.push_back(entry);
  // Until a connection takes the stream, its packets come to the port, which is how the first
  // check from an unknown peer is seen.
  new_socket->SignalReadPacket.connect(this, &TCPPort::OnStreamPacket);
  LOG(LS_VERBOSE) << LogPrefix() << "Accepted connection from "
                  << entry.addr.ToString();
}

void TCPPort::OnStreamPacket(AsyncPacketSocket* /*socket*/, const char* data,
                             size_t size, const SocketAddress& remote_addr) {
  Port::OnReadPacket(data, size, remote_addr);
}

AsyncPacketSocket* TCPPort::GetIncoming(const SocketAddress& addr,
                                        bool remove) {
  for (auto it = incoming_.begin(); it != incoming_.end(); ++it) {
    if (it->addr == addr) {
      AsyncPacketSocket* socket = it->socket;
      // Erasing the entry passes ownership of the socket to the caller; without |remove| the list
      // still owns it and the caller only borrows it.
      if (remove) incoming_.erase(it);
      return socket;
    }
  }
  return nullptr;
}

Connection* TCPPort::CreateConnection(const Candidate& address,
                                      CandidateOrigin origin) {
  if (address.protocol() != kTcpProtocolName &&
      address.protocol() != kSslTcpProtocolName) {
    return nullptr;
  }
  if (origin == ORIGIN_OTHER_PORT) return nullptr;
  if (incoming_only_ && origin == ORIGIN_MESSAGE) return nullptr;
  if (address.protocol() == kSslTcpProtocolName && origin == ORIGIN_THIS_PORT)
    return nullptr;
  if (!IsCompatibleAddress(address.address())) return nullptr;

  TCPConnection* conn;
  // The stream leaves the list only after the refusals above, since one taken out earlier and then
  // refused would have no owner.
  if (AsyncPacketSocket* socket = GetIncoming(address.address(), true)) {
    // The connection's constructor attaches its own read slot; with the port's still attached,
    // each packet would be handled twice.
    socket->SignalReadPacket.disconnect(this);
    conn = new TCPConnection(this, address, socket);
  } else {
    conn = new TCPConnection(this, address);
  }
  AddConnection(conn);
  return conn;
}

int TCPPort::SendTo(const void* data, size_t size, const SocketAddress& addr,
                    bool /*payload*/) {
  AsyncPacketSocket* socket = nullptr;
  // The cast relies on CreateConnection adding only TCPConnection objects to this port.
  if (auto* conn = static_cast<TCPConnection*>(GetConnection(addr))) {
    socket = conn->socket();
  } else {
    // A waiting stream can be answered before a connection exists for it, and it stays in the list
    // for one to take later.
    socket = GetIncoming(addr, false);
  }
  if (!socket) {
    LOG(LS_ERROR) << LogPrefix()
                  << "Attempted to send to an unknown destination, "
                  << addr.ToString();
    return -1;
  }
  int sent = socket->Send(data, size);
  if (sent < 0) {
    error_ = socket->GetError();
    LOG(LS_ERROR) << LogPrefix() << "TCP send of " << size
                  << " bytes failed with error " << error_;
  }
  return sent;
}

int TCPPort::SetOption(vesk_base::Socket::Option opt, int value) {
  // Options go to the listening socket, not to the connections' streams, and fail with -1 on a
  // port that does not listen.
  return socket_ ? socket_->SetOption(opt, value) : -1;
}

int TCPPort::GetOption(vesk_base::Socket::Option opt, int* value) {
  return socket_ ? socket_->GetOption(opt, value) : -1;
}

// --- TCPConnection ---------------------------------------------------------

TCPConnection::TCPConnection(TCPPort* port, const Candidate& candidate,
                             AsyncPacketSocket* socket)
    : Connection(port, 0, candidate), socket_(socket) {
  if (!socket_) {
    const bool ssl = candidate.protocol() == kSslTcpProtocolName;
    // The network's first address is preferred over the port's own IP, and port number 0 below
    // leaves the local port to the system.
    vesk_base::IPAddress local_ip =
        port->Network() && !port->Network()->GetIPs().empty()
            ? port->Network()->GetIPs()[0]
            : port->ip();
    socket_.reset(port->socket_factory()->CreateClientTcpSocket(
        SocketAddress(local_ip, 0), candidate.address(), port->proxy(),
        port->user_agent(), ssl));
    if (socket_) {
      LOG(LS_VERBOSE) << "Jingle:" << ToString() << ": Connecting from "
                      << socket_->GetLocalAddress().ToString() << " to "
                      << candidate.address().ToString();
      // Stays false until OnConnect, which only an outgoing stream has to wait for; an accepted
      // one is already established.
      set_connected(false);
      socket_->SignalConnect.connect(this, &TCPConnection::OnConnect);
    } else {
      LOG(LS_WARNING) << "Jingle:" << ToString()
                      << ": Failed to create connection to "
                      << candidate.address().ToString();
    }
  }
  // Still null when creation failed: the connection then exists without a stream, and Send reports
  // WSAENOTCONN.
  if (socket_) {
    socket_->SignalReadPacket.connect(this,
                                      &TCPConnection::OnStreamReadPacket);
    socket_->SignalClose.connect(this, &TCPConnection::OnClose);
  }
}

TCPConnection::~TCPConnection() = default;

int TCPConnection::Send(const void* data, size_t size) {
  if (!socket_) {
    error_ = WSAENOTCONN;
    return -1;
  }
  // Holds back only data sent through the connection. The port's SendTo reaches the stream through
  // socket() and skips this test, so it can send before the connection is writable.
  if (write_state() != STATE_WRITABLE) {
    error_ = WSAEWOULDBLOCK;
    return -1;
  }
  int sent = socket_->Send(data, size);
  if (sent < 0) {
    error_ = socket_->GetError();
  } else {
    CountSent(static_cast<size_t>(sent));
  }
  return sent;
}

void TCPConnection::OnConnect(AsyncPacketSocket* socket) {
  LOG(LS_VERBOSE) << "Jingle:" << ToString() << ": Connection established to "
                  << socket->GetRemoteAddress().ToString();
  set_connected(true);
}

void TCPConnection::OnClose(AsyncPacketSocket* /*socket*/, int error) {
  LOG(LS_VERBOSE) << "Jingle:" << ToString()
                  << ": Connection closed with error " << error;
  set_connected(false);
  // The stream is not reopened, so the connection gives up writing at once instead of waiting for
  // checks to go unanswered.
  set_write_state(STATE_WRITE_TIMEOUT);
}

void TCPConnection::OnStreamReadPacket(AsyncPacketSocket* /*socket*/,
                                       const char* data, size_t size,
                                       const SocketAddress& /*remote_addr*/) {
  // A stream has a single peer, so the sender's address adds nothing here.
  OnReadPacket(data, size);
}

}  // namespace p2p
