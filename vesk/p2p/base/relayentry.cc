/*
 * Gets an external address from a relay server and carries packets through it. Connect opens a
 * socket to the server at server_index_, and an AllocateRequest goes out at once over UDP, or
 * after the connection is up for the TCP kinds. A good answer reaches OnConnect, which gives the
 * address to the port; a failure reaches HandleConnectFailure, which tries the next server. Data
 * is wrapped in relay messages until the server confirms a lock on ext_addr_, after which packets
 * for that address travel bare.
 */
#include "vesk/p2p/base/relayentry.h"

#include <algorithm>
#include <utility>

#include "platform/errors.h"
#include "vesk/base/bytebuffer.h"
#include "vesk/base/logging.h"
#include "vesk/base/timeutils.h"
#include "vesk/p2p/base/p2ptime.h"
#include "vesk/p2p/base/relaymessage.h"
#include "vesk/p2p/base/relayport.h"

namespace p2p {

using vesk_base::AsyncPacketSocket;
using vesk_base::SocketAddress;

// --- RelayConnection -------------------------------------------------------

RelayConnection::RelayConnection(const ProtocolAddress* protocol_address,
                                 AsyncPacketSocket* socket,
                                 vesk_base::Thread* thread)
    : socket_(socket), protocol_address_(protocol_address), requests_(thread) {
  // The request manager has no socket of its own; this signal brings its messages to OnSendPacket.
  requests_.SignalSendPacket.connect(this, &RelayConnection::OnSendPacket);
}

RelayConnection::~RelayConnection() = default;

int RelayConnection::SetSocketOption(vesk_base::Socket::Option opt,
                                     int value) {
  return socket_ ? socket_->SetOption(opt, value) : -1;
}

int RelayConnection::Send(const void* data, size_t size) {
  return socket_->SendTo(data, size, protocol_address_->address);
}

// Serves both the first request, with a delay of 0, and the later keep-alives.
void RelayConnection::SendAllocateRequest(RelayEntry* entry, int delay) {
  requests_.SendDelayed(new AllocateRequest(entry, this), delay);
}

void RelayConnection::OnSendPacket(const void* data, size_t size,
                                   StunRequest* /*req*/) {
  // A failed send is only logged; giving up on the server is left to AllocateRequest::OnTimeout.
  if (Send(data, size) <= 0) {
    LOG(LS_VERBOSE) << "OnSendPacket: failed sending to "
                    << protocol_address_->address.ToString()
                    << " " << platform::ErrorText(socket_->GetError());
  }
}

// --- RelayEntry ------------------------------------------------------------

RelayEntry::RelayEntry(RelayPort* port, const SocketAddress& ext_addr)
    : port_(port), ext_addr_(ext_addr) {}

// Messages still queued for this entry would otherwise be delivered to a deleted object.
RelayEntry::~RelayEntry() { port_->thread()->Clear(this); }

void RelayEntry::Connect() {
  if (connected_) return;
  const ProtocolAddress* ra = port_->ServerAddress(server_index_);
  if (!ra) {
    LOG(LS_WARNING) << "No more relay addresses left to try";
    // The port's own allocation is lost for good. Said only in the log, the
    // allocator would wait on the port's candidates for good and never
    // report its allocation done; the error lets it count them off.
    if (this == port_->entries()[0] && !port_->IsReady())
      port_->SignalAddressError(port_);
    return;
  }
  if (current_) {
    // Its socket may be the one signalling now: delete it later.
    port_->thread()->Post(
        this, kMsgDeleteConnection,
        new vesk_base::DisposeData<RelayConnection>(current_.release()));
  }
  LOG(LS_INFO) << "Connecting to relay via " << ProtoToString(ra->proto)
               << " @ " << ra->address.ToString();

  AsyncPacketSocket* socket = nullptr;
  if (ra->proto == PROTO_UDP) {
    socket = port_->socket_factory()->CreateUdpSocket(
        SocketAddress(port_->ip(), 0), port_->min_port(), port_->max_port());
  } else if (ra->proto == PROTO_TCP || ra->proto == PROTO_SSLTCP) {
    socket = port_->socket_factory()->CreateClientTcpSocket(
        SocketAddress(port_->ip(), 0), ra->address, port_->proxy(),
        port_->user_agent(), ra->proto == PROTO_SSLTCP);
  } else {
    // The socket stays null, so an unknown protocol is handled by the socket failure branch below.
    LOG(LS_WARNING) << "Unknown protocol (" << static_cast<int>(ra->proto)
                    << ")";
  }
  if (!socket) {
    LOG(LS_WARNING) << "Socket creation failed";
    // Posting lets Connect return before the next server is tried, so a row of servers without a
    // socket does not nest calls. current_ is null here, which OnMessage takes as a failure with
    // no address to report.
    port_->thread()->Post(this, kMsgConnectTimeout);
    return;
  }
  socket->SignalReadPacket.connect(this, &RelayEntry::OnReadPacket);
  current_ = std::make_unique<RelayConnection>(ra, socket, port_->thread());
  // Options set on the port earlier have to be applied again to each new socket.
  for (const auto& option : port_->options())
    current_->SetSocketOption(option.first, option.second);
  // The TCP kinds must connect first, so their request waits for OnSocketConnect; a UDP socket can
  // send right away.
  if (ra->proto == PROTO_TCP || ra->proto == PROTO_SSLTCP) {
    socket->SignalClose.connect(this, &RelayEntry::OnSocketClose);
    socket->SignalConnect.connect(this, &RelayEntry::OnSocketConnect);
    port_->thread()->PostDelayed(RelayPort::kConnectTimeoutMs, this,
                                 kMsgConnectTimeout);
  } else {
    current_->SendAllocateRequest(this, 0);
  }
}

// Runs again for each good keep-alive answer, because keep-alives are allocate requests too.
void RelayEntry::OnConnect(const SocketAddress& mapped,
                           RelayConnection* /*connection*/) {
  LOG(LS_INFO) << "Relay allocate succeeded: " << kUdpProtocolName << " @ "
               << mapped.ToString();
  connected_ = true;
  // A working allocation needs no connect time-out any more.
  port_->thread()->Clear(this, kMsgConnectTimeout);
  port_->set_related_address(mapped);
  port_->AddExternalAddress(ProtocolAddress(mapped, PROTO_UDP), false);
  port_->SetReady();
}

int RelayEntry::SendTo(const void* data, size_t size,
                       const SocketAddress& addr) {
  // Once locked, the server knows where bare packets go, so the relay header can be left out for
  // this one address. Other destinations are still wrapped.
  if (locked_ && addr == ext_addr_) {
    return current_ ? current_->Send(data, size) : 0;
  }
  RelayMessage request;
  request.SetType(RELAY_SEND_REQUEST);
  auto cookie = CreateStunByteStringAttribute(RELAY_ATTR_MAGIC_COOKIE);
  cookie->CopyBytes(kRelayMagicCookie, kRelayMagicCookieLength);
  request.AddAttribute(std::move(cookie));
  auto username = CreateStunByteStringAttribute(STUN_ATTR_USERNAME);
  username->CopyBytes(port_->username_fragment());
  request.AddAttribute(std::move(username));
  request.AddAttribute(std::make_unique<StunAddressAttribute>(
      RELAY_ATTR_DESTINATION_ADDRESS, addr));
  // Asks the server to lock on to ext_addr_. The lock counts only when OnReadPacket sees it
  // confirmed, so packets sent meanwhile are wrapped and repeat the request.
  if (addr == ext_addr_) {
    request.AddAttribute(std::make_unique<StunUInt32Attribute>(
        RELAY_ATTR_OPTIONS, kRelayOptionLock));
  }
  // A packet too long for the 16-bit length of the data attribute is not
  // sent: its length would be written cut to 16 bits, and the server would
  // read the message wrong. The send fails instead.
  auto payload = CreateStunByteStringAttribute(RELAY_ATTR_DATA);
  // With 16 bits, a payload of 65536 bytes would be written as length 0, and one of 70000 as 4464.
  if (!payload->CopyBytes(data, size)) return 0;
  request.AddAttribute(std::move(payload));
  vesk_base::ByteBuffer buf;
  if (!request.Write(&buf)) return 0;
  // The result is the socket's for the wrapped message, which is longer than |size|; 0 is returned
  // when there is no connection to send on.
  return current_ ? current_->Send(buf.Data(), buf.Length()) : 0;
}

void RelayEntry::ScheduleKeepAlive() {
  if (current_) current_->SendAllocateRequest(this, RelayPort::kKeepAliveDelayMs);
}

int RelayEntry::SetSocketOption(vesk_base::Socket::Option opt, int value) {
  return current_ ? current_->SetSocketOption(opt, value) : 0;
}

void RelayEntry::HandleConnectFailure(AsyncPacketSocket* socket) {
  // A replaced connection lives on until its posted delete, so its socket can still signal.
  // Ignoring it keeps a late close from skipping a server that is being tried. A null socket
  // passes, as it means none could be made.
  if (socket && (!current_ || socket != current_->socket())) return;
  // Has to come before Connect, which lets go of current_.
  if (current_) port_->SignalConnectFailure(current_->protocol_address());
  ++server_index_;
  Connect();
}

void RelayEntry::OnMessage(vesk_base::Message* msg) {
  if (msg->id == kMsgDeleteConnection) {
    delete msg->data;
    // Set to null so that the freed data cannot be deleted a second time through the message.
    msg->data = nullptr;
    return;
  }
  if (msg->id != kMsgConnectTimeout) return;
  // No connection exists when socket creation failed, so there is no address to name in a time-out
  // signal.
  if (!current_) {
    HandleConnectFailure(nullptr);
    return;
  }
  const ProtocolAddress* ra = current_->protocol_address();
  LOG(LS_WARNING) << "Relay " << static_cast<int>(ra->proto)
                  << " connection to " << ra->address.ToString()
                  << " timed out";
  port_->SignalSoftTimeout(ra);
  HandleConnectFailure(current_->socket());
}

void RelayEntry::OnSocketConnect(AsyncPacketSocket* socket) {
  LOG(LS_INFO) << "relay tcp connected to "
               << socket->GetRemoteAddress().ToString();
  if (current_) current_->SendAllocateRequest(this, 0);
}

void RelayEntry::OnSocketClose(AsyncPacketSocket* socket, int error) {
  LOG_ERR_EX(LS_ERROR, error) << "Relay connection failed: socket closed";
  HandleConnectFailure(socket);
}

void RelayEntry::OnReadPacket(AsyncPacketSocket* socket, const char* data,
                              size_t size,
                              const SocketAddress& /*remote_addr*/) {
  // Takes packets from the present socket only; one from a replaced connection says nothing about
  // this allocation.
  if (!current_ || socket != current_->socket()) {
    LOG(LS_WARNING) << "Dropping packet: unknown address";
    return;
  }
  // A packet without the cookie is bare data. It names no sender, so it can be attributed to
  // ext_addr_ only when the entry is locked.
  if (!HasRelayMagicCookie(data, size)) {
    if (locked_) {
      port_->OnReadPacket(data, size, ext_addr_);
    } else {
      LOG(LS_WARNING) << "Dropping packet: entry not locked";
    }
    return;
  }
  vesk_base::ByteBuffer buf(data, size);
  RelayMessage msg;
  if (!msg.Read(&buf)) {
    LOG(LS_INFO) << "Incoming packet was not STUN";
    return;
  }
  // Answers to allocate requests are used up here. Send requests do not go through requests_, so
  // their responses carry on to the checks below.
  if (current_->CheckResponse(&msg)) return;

  if (msg.type() == RELAY_SEND_RESPONSE) {
    const StunUInt32Attribute* options = msg.GetUInt32(RELAY_ATTR_OPTIONS);
    // Tests the one bit, so other option bits may be set alongside it.
    if (options && (options->value() & kRelayOptionLock)) locked_ = true;
    return;
  }
  if (msg.type() == RELAY_DATA_INDICATION) {
    const StunAddressAttribute* source =
        msg.GetAddress(RELAY_ATTR_SOURCE_ADDRESS2);
    if (!source) {
      LOG(LS_INFO) << "Data indication has no source address";
      return;
    }
    if (source->family() != STUN_ADDRESS_IPV4) {
      LOG(LS_INFO) << "Source address has bad family";
      return;
    }
    const StunByteStringAttribute* payload = msg.GetByteString(RELAY_ATTR_DATA);
    if (!payload) {
      LOG(LS_INFO) << "Data indication has no data";
      return;
    }
    // The port is given the remote peer's address from the message, not that of the relay server
    // the packet came from.
    port_->OnReadPacket(payload->bytes(), payload->GetString().size(),
                        SocketAddress(source->ipaddr(), source->port()));
    return;
  }
  LOG(LS_INFO) << "Received BAD stun type from server: " << msg.type();
}

// --- AllocateRequest -------------------------------------------------------

AllocateRequest::AllocateRequest(RelayEntry* entry, RelayConnection* connection)
    : entry_(entry), connection_(connection), start_time_(P2PTime()) {}

void AllocateRequest::Prepare(StunMessage* request) {
  request->SetType(RELAY_ALLOCATE_REQUEST);
  auto username = CreateStunByteStringAttribute(STUN_ATTR_USERNAME);
  username->CopyBytes(entry_->port()->username_fragment());
  request->AddAttribute(std::move(username));
}

// Waits double after the second: with count_ starting at 0 the calls return 200, 200, 400, 800 and
// 1600 ms, 3200 ms in all. The fifth call also sets timeout_.
int AllocateRequest::GetNextDelay() {
  int delay = 100 * std::max(1 << count_, 2);
  ++count_;
  if (count_ == 5) timeout_ = true;
  return delay;
}

void AllocateRequest::OnResponse(StunMessage* response) {
  const StunAddressAttribute* addr =
      response->GetAddress(STUN_ATTR_MAPPED_ADDRESS);
  if (!addr) {
    LOG(LS_INFO) << "Allocate response missing mapped address.";
  } else if (addr->family() != STUN_ADDRESS_IPV4) {
    LOG(LS_INFO) << "Mapped address has bad family";
  } else {
    entry_->OnConnect(SocketAddress(addr->ipaddr(), addr->port()), connection_);
  }
  // Scheduled even when the address was missing or of the wrong family, so the next request gives
  // the server another chance to answer well.
  entry_->ScheduleKeepAlive();
}

void AllocateRequest::OnErrorResponse(StunMessage* response) {
  const StunErrorCodeAttribute* attr = response->GetErrorCode();
  if (!attr) {
    LOG(LS_INFO) << "Bad allocate response error code";
  } else {
    LOG(LS_INFO) << "Allocate error response:"
                 << " code=" << attr->code() << " reason='" << attr->reason()
                 << "'";
  }
  // Time runs from the making of this request, so any delay before it was sent counts too. Past
  // the limit no further request is scheduled.
  if (vesk_base::TimeDiff(P2PTime(), start_time_) <= RelayPort::kRetryTimeoutMs)
    entry_->ScheduleKeepAlive();
}

void AllocateRequest::OnTimeout() {
  LOG(LS_INFO) << "Allocate request timed out";
  // Passing the request's own socket lets HandleConnectFailure ignore the time-out if the entry
  // has moved to another connection.
  entry_->HandleConnectFailure(connection_->socket());
}

}  // namespace p2p
