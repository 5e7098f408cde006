/*
 * Keeps the server addresses and the entries for the peers, and picks the entry that carries each
 * packet. Entry 0 is made with the port and is the one PrepareAddress connects. The first payload
 * destination claims it; later peers get entries of their own, and entry 0 fills in for them until
 * they are connected. SendTo and SetOption leave the code of a failure in error_ for GetError.
 */
#include "vesk/p2p/base/relayport.h"

#include "platform/errors.h"
#include "vesk/base/logging.h"
#include "vesk/p2p/base/relayentry.h"

namespace p2p {

using vesk_base::SocketAddress;

RelayPort* RelayPort::Create(vesk_base::Thread* thread,
                             vesk_base::PacketSocketFactory* factory,
                             vesk_base::Network* network,
                             const vesk_base::IPAddress& ip, int min_port,
                             int max_port, const std::string& username,
                             const std::string& password) {
  return new RelayPort(thread, factory, network, ip, min_port, max_port,
                       username, password);
}

RelayPort::RelayPort(vesk_base::Thread* thread,
                     vesk_base::PacketSocketFactory* factory,
                     vesk_base::Network* network,
                     const vesk_base::IPAddress& ip, int min_port,
                     int max_port, const std::string& username,
                     const std::string& password)
    : Port(thread, kRelayPortType, factory, network, ip, min_port, max_port,
           username, password) {
  // The nil address marks the entry as unclaimed until SendTo gives it a peer. PrepareAddress and
  // SendTo use entries_[0] without a check, so it must exist from here on.
  entries_.push_back(new RelayEntry(this, SocketAddress()));
}

RelayPort::~RelayPort() {
  for (RelayEntry* entry : entries_) delete entry;
  entries_.clear();
  thread()->Clear(this);
}

void RelayPort::AddServerAddress(const ProtocolAddress& addr) {
  if (addr.proto == PROTO_SSLTCP && (proxy().type == vesk_base::PROXY_TYPE_HTTPS ||
                                     proxy().type == vesk_base::PROXY_TYPE_UNKNOWN)) {
    // Pushing at either end of a deque leaves pointers from ServerAddress valid, but a push at the
    // front moves the existing indices up by one.
    server_addr_.push_front(addr);
  } else {
    server_addr_.push_back(addr);
  }
}

void RelayPort::AddExternalAddress(const ProtocolAddress& addr, bool final) {
  const char* proto_name = ProtoToString(addr.proto);
  for (const Candidate& c : candidates()) {
    if (c.address() == addr.address && c.protocol() == proto_name) {
      LOG(LS_INFO) << LogPrefix() << "Redundant relay address: " << proto_name
                   << " @ " << addr.address.ToString();
      // The design only logs this. The signal lets the allocator take the
      // candidate that will not come off what it waits for.
      SignalRedundantAddress(this);
      return;
    }
  }
  AddAddress(addr.address, addr.address, proto_name, final);
}

const ProtocolAddress* RelayPort::ServerAddress(size_t index) const {
  return index < server_addr_.size() ? &server_addr_[index] : nullptr;
}

void RelayPort::SetReady() {
  if (ready_) return;
  ready_ = true;
  SignalAddressReady(this);
}

void RelayPort::PrepareAddress() { entries_[0]->Connect(); }

Connection* RelayPort::CreateConnection(const Candidate& address,
                                        CandidateOrigin origin) {
  if (address.protocol() != kUdpProtocolName && origin != ORIGIN_THIS_PORT)
    return nullptr;
  if (address.type() == type()) return nullptr;
  if (!IsCompatibleAddress(address.address())) return nullptr;
  // Stays 0 when no local candidate has the remote's protocol.
  size_t index = 0;
  for (size_t i = 0; i < candidates().size(); ++i) {
    if (candidates()[i].protocol() == address.protocol()) {
      index = i;
      break;
    }
  }
  Connection* conn = new ProxyConnection(this, index, address);
  AddConnection(conn);
  return conn;
}

int RelayPort::SendTo(const void* data, size_t size, const SocketAddress& addr,
                      bool payload) {
  RelayEntry* entry = nullptr;
  for (RelayEntry* e : entries_) {
    // Only payload may claim or create an entry; other packets without an entry of their own go
    // through entry 0.
    if (e->address().IsNil() && payload) {
      entry = e;
      entry->set_address(addr);
      break;
    }
    if (e->address() == addr) {
      entry = e;
      break;
    }
  }
  if (!entry && payload) {
    entry = new RelayEntry(this, addr);
    // The new entry starts at the server address entry 0 has reached, for example index 1 after
    // one failure, instead of at the front of the list.
    entry->set_server_index(entries_[0]->server_index());
    entry->Connect();
    entries_.push_back(entry);
  }
  if (!entry || !entry->connected()) {
    entry = entries_[0];
    if (!entry->connected()) {
      error_ = WSAEWOULDBLOCK;
      return -1;
    }
  }
  int sent = entry->SendTo(data, size, addr);
  if (sent <= 0) {
    error_ = entry->current_connection() &&
                     entry->current_connection()->socket()
                 ? entry->current_connection()->socket()->GetError()
                 : WSAENOTCONN;
    return -1;
  }
  // A wrapped packet is longer than its payload, so the caller gets the payload's size and not the
  // count in sent.
  return static_cast<int>(size);
}

int RelayPort::SetOption(vesk_base::Socket::Option opt, int value) {
  int result = 0;
  for (RelayEntry* entry : entries_) {
    // A failure does not end the loop: error_ keeps the last failing entry's code, and the option
    // is still recorded below.
    if (entry->SetSocketOption(opt, value) < 0) {
      result = -1;
      error_ = entry->current_connection() &&
                       entry->current_connection()->socket()
                   ? entry->current_connection()->socket()->GetError()
                   : WSAENOTCONN;
    }
  }
  options_.emplace_back(opt, value);
  return result;
}

void RelayPort::OnReadPacket(const char* data, size_t size,
                             const SocketAddress& remote_addr) {
  if (Connection* conn = GetConnection(remote_addr)) {
    conn->OnReadPacket(data, size);
  } else {
    Port::OnReadPacket(data, size, remote_addr);
  }
}

}  // namespace p2p
