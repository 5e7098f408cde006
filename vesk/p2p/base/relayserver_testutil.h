// Test and demo support: a relay server on loopback speaking the relay
// protocol over UDP, over TCP with 2-byte length framing and over SSL-TCP
// after the fixed greeting. Every client gets an allocation of its own (one
// UDP socket whose address is the relayed address); send requests go out of
// it, packets that arrive at it come back as data indications, or unwrapped
// once the client has locked the allocation to that peer.

#ifndef VESK_P2P_BASE_RELAYSERVER_TESTUTIL_H_
#define VESK_P2P_BASE_RELAYSERVER_TESTUTIL_H_

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vesk/base/asyncpacketsocket.h"
#include "vesk/base/asyncsocket.h"
#include "vesk/base/asyncsslsocket.h"
#include "vesk/base/basicpacketsocketfactory.h"
#include "vesk/base/bytebuffer.h"
#include "vesk/base/socketserver.h"
#include "vesk/base/thread.h"
#include "vesk/p2p/base/relaymessage.h"

namespace p2p {

// Serves relay clients from one UDP socket and two stream listeners, and handles every complete
// packet in OnClientPacket. UDP packets reach it directly, with the sender's address as the client
// key; stream bytes are first collected by the Client that owns the connection and cut into
// packets there. What arrives at a client's relayed socket goes back through Client::Deliver,
// which picks datagram or framed stream form. Tests read the counters and steer the allocate
// answers through the public fields. Clients stay in the map until the stub is destroyed, even
// after their stream has closed.
class RelayServerStub : public sig::has_slots<> {
 public:
  explicit RelayServerStub(vesk_base::Thread* thread,
                           const vesk_base::IPAddress& ip =
                               vesk_base::IPAddress(0x7F000001))
      : thread_(thread), factory_(thread), ip_(ip) {
    // Port 0 lets the system pick a free port, so tests must ask udp_address() for the real one.
    udp_.reset(factory_.CreateUdpSocket(vesk_base::SocketAddress(ip, 0), 0, 0));
    udp_->SignalReadPacket.connect(this, &RelayServerStub::OnUdpPacket);
    tcp_.reset(Listen());
    ssl_.reset(Listen());
  }
  ~RelayServerStub() override {
    // The map holds plain owning pointers. Deleting them in the body means udp_ and factory_ still
    // exist while the clients' sockets go away.
    for (auto& entry : clients_) delete entry.second;
  }

  vesk_base::SocketAddress udp_address() const {
    return udp_->GetLocalAddress();
  }
  vesk_base::SocketAddress tcp_address() const {
    return tcp_->GetLocalAddress();
  }
  vesk_base::SocketAddress ssltcp_address() const {
    return ssl_->GetLocalAddress();
  }

  // What the stub does with allocate requests.
  bool answer_allocate = true;
  // When set, the address answered in place of the allocation's own.
  vesk_base::SocketAddress mapped_override;
  // Counted even while answer_allocate is false, so a test can see requests that got no answer.
  int allocate_requests = 0;
  // Also counts requests that are then dropped for want of a destination, a payload or an
  // allocation.
  int send_requests = 0;
  // The raw bytes of the latest send request.
  std::string last_send_request;

 private:
  struct Client : public sig::has_slots<> {
    RelayServerStub* server = nullptr;
    // A stream client, or null for one over UDP.
    std::unique_ptr<vesk_base::AsyncSocket> stream;
    bool ssl = false;
    // Matters only when ssl is set: frames are not parsed until the greeting has been exchanged.
    bool greeted = false;
    // Stream bytes not yet used; an incomplete greeting or frame waits here for the next read
    // event.
    std::string in;
    vesk_base::SocketAddress udp_addr;
    std::unique_ptr<vesk_base::AsyncPacketSocket> relayed;
    // Nil until a send request carries the lock option; a later lock for another peer replaces it.
    vesk_base::SocketAddress locked_peer;

    void Deliver(const char* data, size_t size) {
      if (!stream) {
        server->udp_->SendTo(data, size, udp_addr);
        return;
      }
      std::string framed;
      // High byte first: a packet of 300 bytes is prefixed with 0x01 0x2C. Two bytes leave room
      // for sizes up to 65535.
      framed.push_back(static_cast<char>(size >> 8));
      framed.push_back(static_cast<char>(size & 0xFF));
      framed.append(data, size);
      stream->Send(framed.data(), framed.size());
    }
    // Drains the socket before parsing, since one read event may bring several frames or only part
    // of one.
    void OnRead(vesk_base::AsyncSocket* socket) {
      char buf[4096];
      int n;
      while ((n = socket->Recv(buf, sizeof(buf))) > 0) in.append(buf, n);
      if (ssl && !greeted) {
        if (in.size() < vesk_base::kSslClientHelloSize) return;
        // Removes just the greeting: frames that came in the same read stay in the buffer for the
        // loop below.
        in.erase(0, vesk_base::kSslClientHelloSize);
        stream->Send(vesk_base::kSslServerHello,
                     vesk_base::kSslServerHelloSize);
        greeted = true;
      }
      while (in.size() >= 2) {
        // The casts stop a signed char from going negative: 0x00 0xC8 gives 200.
        size_t len = (static_cast<uint8_t>(in[0]) << 8) |
                     static_cast<uint8_t>(in[1]);
        // The prefix stays in the buffer until the whole frame is there, so the next event starts
        // again from the same length.
        if (in.size() < len + 2) return;
        // Copied out before the erase, which would shift the bytes the handler is given.
        std::string packet = in.substr(2, len);
        in.erase(0, len + 2);
        server->OnClientPacket(this, packet.data(), packet.size());
      }
    }
    void OnClose(vesk_base::AsyncSocket*, int) { stream->Close(); }
    void OnRelayed(vesk_base::AsyncPacketSocket*, const char* data,
                   size_t size, const vesk_base::SocketAddress& from) {
      // Other peers' packets stay wrapped even after a lock, because the client needs the source
      // address to tell them apart.
      if (from == locked_peer) {
        Deliver(data, size);
        return;
      }
      RelayMessage msg;
      msg.SetType(RELAY_DATA_INDICATION);
      RelayServerStub::AddCookie(&msg);
      msg.AddAttribute(std::make_unique<StunAddressAttribute>(
          RELAY_ATTR_SOURCE_ADDRESS2, from));
      auto payload = CreateStunByteStringAttribute(RELAY_ATTR_DATA);
      payload->CopyBytes(data, size);
      msg.AddAttribute(std::move(payload));
      vesk_base::ByteBuffer out;
      msg.Write(&out);
      Deliver(out.Data(), out.Length());
    }
  };

  // Called before any other attribute is added, so the cookie is the first attribute of every
  // message the stub builds.
  static void AddCookie(StunMessage* msg) {
    auto cookie = CreateStunByteStringAttribute(RELAY_ATTR_MAGIC_COOKIE);
    cookie->CopyBytes(kRelayMagicCookie, kRelayMagicCookieLength);
    msg->AddAttribute(std::move(cookie));
  }

  // The caller owns the returned socket; both listeners share OnAccept.
  vesk_base::AsyncSocket* Listen() {
    vesk_base::AsyncSocket* socket =
        thread_->socketserver()->CreateAsyncSocket(ip_.family(), SOCK_STREAM);
    socket->Bind(vesk_base::SocketAddress(ip_, 0));
    socket->Listen(16);
    socket->SignalReadEvent.connect(this, &RelayServerStub::OnAccept);
    return socket;
  }
  void OnAccept(vesk_base::AsyncSocket* listener) {
    vesk_base::SocketAddress from;
    vesk_base::AsyncSocket* accepted = listener->Accept(&from);
    if (!accepted) return;
    auto* client = new Client;
    client->server = this;
    client->stream.reset(accepted);
    // Which listener fired is all that tells an SSL-TCP client from a plain TCP one.
    client->ssl = listener == ssl_.get();
    accepted->SignalReadEvent.connect(client, &Client::OnRead);
    accepted->SignalCloseEvent.connect(client, &Client::OnClose);
    // A running number as key gives each connection a fresh Client, and the prefix keeps it apart
    // from UDP keys.
    clients_["tcp:" + std::to_string(next_stream_++)] = client;
  }
  void OnUdpPacket(vesk_base::AsyncPacketSocket*, const char* data,
                   size_t size, const vesk_base::SocketAddress& from) {
    // A reference into the map: a new sender gets a null entry, which the assignment below fills
    // in place.
    Client*& client = clients_["udp:" + from.ToString()];
    if (!client) {
      client = new Client;
      client->server = this;
      client->udp_addr = from;
    }
    OnClientPacket(client, data, size);
  }
  void OnClientPacket(Client* client, const char* data, size_t size) {
    if (!HasRelayMagicCookie(data, size) && size < kStunHeaderSize) return;
    RelayMessage msg;
    vesk_base::ByteBuffer in(data, size);
    // Failure is normal here, as a client with a lock sends bare payload.
    const bool parsed = msg.Read(&in);
    if (!parsed || !(msg.type() == RELAY_ALLOCATE_REQUEST ||
                     msg.type() == RELAY_SEND_REQUEST)) {
      // Unwrapped data for the locked peer.
      if (client->relayed && !client->locked_peer.IsNil())
        client->relayed->SendTo(data, size, client->locked_peer);
      return;
    }
    if (msg.type() == RELAY_ALLOCATE_REQUEST) {
      ++allocate_requests;
      if (!answer_allocate) return;
      // A repeated allocate keeps the existing socket, so the relayed address does not change.
      if (!client->relayed) {
        client->relayed.reset(
            factory_.CreateUdpSocket(vesk_base::SocketAddress(ip_, 0), 0, 0));
        client->relayed->SignalReadPacket.connect(client, &Client::OnRelayed);
      }
      RelayMessage response;
      response.SetType(RELAY_ALLOCATE_RESPONSE);
      // Echoed so that the client can match the answer to its request.
      response.SetTransactionID(msg.transaction_id());
      AddCookie(&response);
      response.AddAttribute(std::make_unique<StunAddressAttribute>(
          STUN_ATTR_MAPPED_ADDRESS, mapped_override.IsNil()
                                        ? client->relayed->GetLocalAddress()
                                        : mapped_override));
      vesk_base::ByteBuffer out;
      response.Write(&out);
      client->Deliver(out.Data(), out.Length());
      return;
    }
    ++send_requests;
    last_send_request.assign(data, size);
    const StunAddressAttribute* dest =
        msg.GetAddress(RELAY_ATTR_DESTINATION_ADDRESS);
    const StunByteStringAttribute* payload = msg.GetByteString(RELAY_ATTR_DATA);
    if (!dest || !payload || !client->relayed) return;
    client->relayed->SendTo(payload->bytes(), payload->GetString().size(),
                            dest->GetAddress());
    // The payload has already gone out; the lock affects what follows. Only a change of peer is
    // answered, so repeating the lock for the same peer gets no second response.
    const StunUInt32Attribute* options = msg.GetUInt32(RELAY_ATTR_OPTIONS);
    if (options && (options->value() & kRelayOptionLock) &&
        client->locked_peer != dest->GetAddress()) {
      client->locked_peer = dest->GetAddress();
      RelayMessage response;
      response.SetType(RELAY_SEND_RESPONSE);
      AddCookie(&response);
      response.AddAttribute(std::make_unique<StunUInt32Attribute>(
          RELAY_ATTR_OPTIONS, kRelayOptionLock));
      vesk_base::ByteBuffer out;
      response.Write(&out);
      client->Deliver(out.Data(), out.Length());
    }
  }

  vesk_base::Thread* thread_;
  vesk_base::BasicPacketSocketFactory factory_;
  vesk_base::IPAddress ip_;
  std::unique_ptr<vesk_base::AsyncPacketSocket> udp_;
  std::unique_ptr<vesk_base::AsyncSocket> tcp_;
  std::unique_ptr<vesk_base::AsyncSocket> ssl_;
  std::map<std::string, Client*> clients_;
  int next_stream_ = 0;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_RELAYSERVER_TESTUTIL_H_
