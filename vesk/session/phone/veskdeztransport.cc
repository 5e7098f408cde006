/*
 * Gives the kit tables of functions that stand in for a socket transport. A transport makes
 * connections, a connection makes senders, and a sent packet goes from its sender through the
 * connection to the media channel, with separate calls for RTP and RTCP. The channel travels as
 * the context of the local address and must be set there before a connection is made, because the
 * connection copies the pointer once. Opening a connection puts it into the channel's slot, and
 * closing takes it out again.
 */
#include "vesk/session/phone/veskdeztransport.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "vesk/base/logging.h"

namespace platform {

// The bridge's records; the kit sees only their first word.
struct DezConnection {
  // Must stay the first member, because the kit reads the table through the record's first word.
  const DezConnectionOps* ops;
  DezTransport* transport;
  // Not owned. Null when the address carried no context: opening and closing then still succeed,
  // while sends and socket options fail.
  phone::DezTransportMediaChannel* channel;
  int component;
  // Set by open, and null before it and after close.
  void* receive_context;
  // Both sizes start at kDefaultBufferSize without a socket option being set, and change only when
  // the channel has accepted a new value.
  int send_buffer_size;
  int receive_buffer_size;
};

struct DezSender {
  const DezSenderOps* ops;
  // Not owned: the connection has to live as long as its senders are used.
  DezConnection* connection;
};

}  // namespace platform

namespace phone {

namespace {

using platform::DezBufferPiece;
using platform::DezConnection;
using platform::DezSender;
using platform::DezTransport;
using platform::DezTransportAddress;

// Declared ahead because the definition needs the connection table, which in turn comes after the
// functions it lists.
DezConnection* DezBridgeNewConnection(DezTransport* transport, const DezTransportAddress* local,
                                      int component);

DezConnection* DezBridgeCreateConnection(DezTransport* transport,
                                         const DezTransportAddress* local) {
  return DezBridgeNewConnection(transport, local, DezTransportMediaChannel::kRtp);
}

// Pairs with the nothrow new used for the records. Connections and senders hold plain members
// only, so releasing the memory is enough, and null does nothing.
void DezBridgeDelete(void* object) { ::operator delete(object, std::nothrow); }

// Both outputs are written even when one allocation fails, so false can come with one live
// connection.
bool DezBridgeCreatePair(DezTransport* transport, const DezTransportAddress* rtp,
                         const DezTransportAddress* rtcp, DezConnection** rtp_out,
                         DezConnection** rtcp_out) {
  if (rtp_out == nullptr || rtcp_out == nullptr) return false;
  *rtp_out = DezBridgeNewConnection(transport, rtp, DezTransportMediaChannel::kRtp);
  *rtcp_out = DezBridgeNewConnection(transport, rtcp, DezTransportMediaChannel::kRtcp);
  return *rtp_out != nullptr && *rtcp_out != nullptr;
}

// An earlier context is released through the address's own operation first. The flag tells whether
// there is one, so the first call on a fresh address releases nothing.
bool DezBridgeSetAddressContext(DezTransportAddress* address, void* value) {
  if (address == nullptr) return false;
  if ((address->flags & platform::kDezAddressHasContext) && address->release_context) {
    address->release_context(address->context);
  }
  address->flags |= platform::kDezAddressHasContext;
  address->context = value;
  return true;
}

bool DezBridgeOpen(DezConnection* c, void* receive_context) {
  // Stored before the channel learns of the connection, so ReceiveContext already answers when the
  // slot is filled.
  c->receive_context = receive_context;
  if (c->channel) c->channel->SetDezConnection(c->component, c);
  return true;
}

bool DezBridgeClose(DezConnection* c) {
  // The reverse of open: the slot is detached before the context is cleared. The record itself
  // stays until it is deleted.
  if (c->channel) c->channel->SetDezConnection(c->component, nullptr);
  c->receive_context = nullptr;
  return true;
}

// There is no socket whose address could be reported, so connections and senders alike answer with
// these fixed values, port 0 among them.
bool DezBridgeLocalAddress(DezTransport* transport, DezTransportAddress* out) {
  if (out == nullptr) return false;
  out->transport = transport;
  out->family = 1;
  out->port = 0;
  out->scope = -1;
  out->flags = 0x180;
  out->context = nullptr;
  return true;
}

bool DezBridgeConnectionAddress(DezConnection* c, DezTransportAddress* out) {
  return DezBridgeLocalAddress(c->transport, out);
}

bool DezBridgeGetSendSize(DezConnection* c, int* size) {
  if (size == nullptr) return false;
  *size = c->send_buffer_size;
  return true;
}

bool DezBridgeGetReceiveSize(DezConnection* c, int* size) {
  if (size == nullptr) return false;
  *size = c->receive_buffer_size;
  return true;
}

// Turns the channel's 0 on success into true. A connection without a channel refuses every option.
bool DezBridgeSetOption(DezConnection* c, vesk_base::Socket::Option option, int size) {
  if (c->channel == nullptr) return false;
  if (c->component != DezTransportMediaChannel::kRtp &&
      c->component != DezTransportMediaChannel::kRtcp) {
    return false;
  }
  return c->channel->SetDezSocketOption(c->component, option, size) == 0;
}

bool DezBridgeSetSendSize(DezConnection* c, int size) {
  if (!DezBridgeSetOption(c, vesk_base::Socket::OPT_SNDBUF, size)) return false;
  c->send_buffer_size = size;
  return true;
}

bool DezBridgeSetReceiveSize(DezConnection* c, int size) {
  if (!DezBridgeSetOption(c, vesk_base::Socket::OPT_RCVBUF, size)) return false;
  c->receive_buffer_size = size;
  // A send size still at the default follows the receive size. On a new connection a receive size
  // of 65536 sets both; after the send size was set to 4096, a receive size of 32768 leaves it
  // alone.
  if (c->send_buffer_size == VeskDezTransport::kDefaultBufferSize) {
    DezBridgeSetSendSize(c, size);
  }
  return true;
}

bool DezBridgeAlwaysOk(DezConnection*) { return true; }

bool DezBridgeSendBuffer(DezConnection* c, vesk_base::Buffer* packet) {
  if (c->channel == nullptr) return false;
  return c->component == DezTransportMediaChannel::kRtcp ? c->channel->SendDezRtcp(packet)
                                                         : c->channel->SendDezPacket(packet);
}

bool DezBridgeSend(DezSender* s, const void* data, size_t length) {
  // Null data is accepted with length 0 and makes an empty packet.
  if (data == nullptr && length != 0) return false;
  vesk_base::Buffer packet(data, length, VeskDezTransport::kSendReserve);
  return DezBridgeSendBuffer(s->connection, &packet);
}

// Joins the pieces in order into one packet: lengths 2, 2, 0 and 2 give 6 bytes. A null piece with
// a length fails the call before anything is sent, as sending comes last.
bool DezBridgeSendGathered(DezSender* s, const DezBufferPiece* pieces, size_t count) {
  if (pieces == nullptr && count != 0) return false;
  vesk_base::Buffer packet(nullptr, 0, VeskDezTransport::kSendReserve);
  for (size_t i = 0; i < count; ++i) {
    if (pieces[i].data == nullptr && pieces[i].length != 0) return false;
    packet.AppendData(pieces[i].data, pieces[i].length);
  }
  return DezBridgeSendBuffer(s->connection, &packet);
}

bool DezBridgeSenderAddress(DezSender* s, DezTransportAddress* out) {
  return DezBridgeLocalAddress(s->connection->transport, out);
}

void DezBridgeNotImplemented(DezSender*, char* buffer, size_t size) {
  if (buffer != nullptr && size > 0) {
    // snprintf cuts the text to the buffer and ends it with a zero, so 12 bytes receive 11
    // characters.
    snprintf(buffer, size, "%s", "VeskDezTransport: operation not implemented");
  }
}

// The entries of these tables are matched by position, so their order must follow the structs'
// declarations.
const platform::DezSenderOps kDezBridgeSenderOps = {
    nullptr, nullptr, DezBridgeSend, DezBridgeSendGathered, nullptr, DezBridgeSenderAddress,
    DezBridgeNotImplemented};

// The integer argument is ignored. |status|, which may be null, gets 1 on success and 0 when the
// allocation failed.
DezSender* DezBridgeCreateSender(DezConnection* c, int, int* status) {
  DezSender* sender = new (std::nothrow) DezSender{&kDezBridgeSenderOps, c};
  if (status) *status = sender ? 1 : 0;
  return sender;
}

const platform::DezConnectionOps kDezBridgeConnectionOps = {
    DezBridgeOpen,           DezBridgeClose,          DezBridgeCreateSender,
    DezBridgeDelete,         DezBridgeConnectionAddress, DezBridgeGetSendSize,
    DezBridgeSetSendSize,    DezBridgeGetReceiveSize, DezBridgeSetReceiveSize,
    nullptr,                 DezBridgeAlwaysOk,       nullptr,
    nullptr,                 nullptr};

const platform::DezTransportOps kDezBridgeTransportOps = {
    DezBridgeCreateConnection, DezBridgeCreatePair, DezBridgeDelete, nullptr, nullptr, nullptr,
    DezBridgeSetAddressContext, nullptr, nullptr, VeskDezTransport::kName,
    VeskDezTransport::kVersion};

DezConnection* DezBridgeNewConnection(DezTransport* transport, const DezTransportAddress* local,
                                      int component) {
  DezTransportMediaChannel* channel = nullptr;
  if (local != nullptr && (local->flags & platform::kDezAddressHasContext)) {
    // The cast is right only if the context was stored as a DezTransportMediaChannel pointer; for
    // a class with several bases the derived pointer may be a different address.
    channel = static_cast<DezTransportMediaChannel*>(local->context);
  }
  return new (std::nothrow) DezConnection{&kDezBridgeConnectionOps,
                                          transport,
                                          channel,
                                          component,
                                          nullptr,
                                          VeskDezTransport::kDefaultBufferSize,
                                          VeskDezTransport::kDefaultBufferSize};
}

}  // namespace

bool VeskDezTransport::Create(platform::DezTransport** out) {
  if (out == nullptr) return false;
  *out = new (std::nothrow) DezTransport{&kDezBridgeTransportOps};
  return *out != nullptr;
}

void* VeskDezTransport::ReceiveContext(const platform::DezConnection* connection) {
  return connection ? connection->receive_context : nullptr;
}

// The answer for null is -1 because 0 is already kRtp.
int VeskDezTransport::Component(const platform::DezConnection* connection) {
  return connection ? connection->component : -1;
}

}  // namespace phone
