/*
 * Runs one UDP socket as a port: the socket's bound address becomes a candidate, and a received
 * packet goes to a derived port, to the connection for its sender, or to the base class. The
 * constructors open no socket, so Init has to succeed before anything else is called; Create takes
 * care of that order. The local address may be known at once, in PrepareAddress, or later, through
 * the socket's signal, and both ways end in AddAddress.
 */
#include "vesk/p2p/base/udpport.h"

#include "vesk/base/logging.h"

namespace p2p {

using vesk_base::AsyncPacketSocket;
using vesk_base::SocketAddress;

UDPPort* UDPPort::Create(vesk_base::Thread* thread,
                         vesk_base::PacketSocketFactory* factory,
                         vesk_base::Network* network,
                         const vesk_base::IPAddress& ip, int min_port,
                         int max_port, const std::string& username,
                         const std::string& password) {
  auto* port = new UDPPort(thread, factory, network, ip, min_port, max_port,
                           username, password);
  // The constructor cannot report failure, so the socket is made here; a port without one is
  // deleted and the caller gets null.
  if (!port->Init()) {
    delete port;
    return nullptr;
  }
  return port;
}

UDPPort::UDPPort(vesk_base::Thread* thread,
                 vesk_base::PacketSocketFactory* factory,
                 vesk_base::Network* network, const vesk_base::IPAddress& ip,
                 int min_port, int max_port, const std::string& username,
                 const std::string& password)
    : UDPPort(thread, kLocalPortType, factory, network, ip, min_port,
              max_port, username, password) {}

UDPPort::UDPPort(vesk_base::Thread* thread, const std::string& type,
                 vesk_base::PacketSocketFactory* factory,
                 vesk_base::Network* network, const vesk_base::IPAddress& ip,
                 int min_port, int max_port, const std::string& username,
                 const std::string& password)
    : Port(thread, type, factory, network, ip, min_port, max_port, username,
           password) {}

UDPPort::~UDPPort() = default;

bool UDPPort::Init() {
  socket_.reset(socket_factory()->CreateUdpSocket(SocketAddress(ip(), 0),
                                                  min_port(), max_port()));
  if (!socket_) {
    LOG(LS_WARNING) << "Jingle:" << ToString() << ": "
                    << "UDP socket creation failed";
    return false;
  }
  // OnLocalAddressReady is virtual, so a derived port's override is what the signal calls.
  socket_->SignalAddressReady.connect(this, &UDPPort::OnLocalAddressReady);
  socket_->SignalReadPacket.connect(this, &UDPPort::OnReadPacket);
  return true;
}

void UDPPort::PrepareAddress() {
  // In another state nothing is added here; the candidate then comes from OnLocalAddressReady.
  if (socket_->GetState() == AsyncPacketSocket::STATE_BOUND) {
    SocketAddress local = socket_->GetLocalAddress();
    AddAddress(local, local, kUdpProtocolName, true);
  }
}

void UDPPort::OnLocalAddressReady(AsyncPacketSocket* /*socket*/,
                                  const SocketAddress& address) {
  AddAddress(address, address, kUdpProtocolName, true);
}

Connection* UDPPort::CreateConnection(const Candidate& address,
                                      CandidateOrigin /*origin*/) {
  if (address.protocol() != kUdpProtocolName) return nullptr;
  if (!IsCompatibleAddress(address.address())) return nullptr;
  Connection* conn = new ProxyConnection(this, 0, address);
  // Registering the connection lets OnReadPacket find it by the peer's address from now on.
  AddConnection(conn);
  return conn;
}

void UDPPort::OnReadPacket(AsyncPacketSocket* /*socket*/, const char* data,
                           size_t size, const SocketAddress& remote_addr) {
  // The order matters: a claimed packet stops here, and a sender without a connection falls
  // through to the base class, which can report it as unknown.
  if (HandleIncomingPacket(data, size, remote_addr)) return;
  if (Connection* conn = GetConnection(remote_addr)) {
    conn->OnReadPacket(data, size);
  } else {
    Port::OnReadPacket(data, size, remote_addr);
  }
}

int UDPPort::SendTo(const void* data, size_t size, const SocketAddress& addr,
                    bool /*payload*/) {
  int sent = socket_->SendTo(data, size, addr);
  if (sent < 0) {
    // Kept until the next failed send; a successful one does not clear it, so GetError says
    // something about a send only after a negative result.
    error_ = socket_->GetError();
    LOG(LS_ERROR) << "Jingle:" << ToString() << ": "
                  << "UDP send of " << size << " bytes failed with error "
                  << error_;
  }
  return sent;
}

int UDPPort::SetOption(vesk_base::Socket::Option opt, int value) {
  return socket_->SetOption(opt, value);
}

}  // namespace p2p
