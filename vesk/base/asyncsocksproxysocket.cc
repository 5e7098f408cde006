/*
 * Opens a TCP connection through a SOCKS 5 proxy, then serves as a socket to the destination.
 * Connect checks lengths and connects to the proxy; the connect event sends the hello, and from
 * there ProcessInput drives the handshake, each accepted answer triggering the next request.
 * state_ tells which answer is awaited. The owner gets SignalConnectEvent only once the tunnel
 * stands; a refusal or a failed send ends in Error, which closes the socket and emits
 * SignalCloseEvent.
 */
#include "vesk/base/asyncsocksproxysocket.h"

#include <cstring>
#include <vector>

#include "platform/errors.h"
#include "vesk/base/bytebuffer.h"
#include "vesk/base/ipaddress.h"
#include "vesk/base/logging.h"

namespace vesk_base {

namespace {

const uint8_t kSocksVersion = 5;
const uint8_t kMethodNone = 0;
const uint8_t kMethodPassword = 2;
const uint8_t kAuthVersion = 1;
const uint8_t kCommandConnect = 1;
const uint8_t kAddressIPv4 = 1;
const uint8_t kAddressName = 3;
const uint8_t kAddressIPv6 = 4;

}  // namespace

AsyncSocksProxySocket::AsyncSocksProxySocket(AsyncSocket* socket,
                                             const SocketAddress& proxy,
                                             const std::string& username,
                                             const CryptString& password)
    : BufferedReadAdapter(socket, 1024),
      proxy_(proxy),
      user_(username),
      pass_(password) {}

int AsyncSocksProxySocket::Connect(const SocketAddress& addr) {
  // The one-byte length fields cannot carry longer texts, and a cut-down
  // name or password would reach the wrong host or fail in a confusing way.
  const char* too_long = nullptr;
  if (user_.size() > kMaxFieldLength) {
    too_long = "user name";
  } else if (!user_.empty() && pass_.GetLength() > kMaxFieldLength) {
    too_long = "password";
  } else if (addr.IsUnresolvedIP() &&
             addr.hostname().size() > kMaxFieldLength) {
    too_long = "destination host name";
  }
  // Returns before dest_ and state_ are touched, so a rejected call changes nothing but the error.
  if (too_long) {
    LOG(LS_WARNING) << "AsyncSocksProxySocket: the " << too_long
                    << " is longer than " << kMaxFieldLength
                    << " bytes; not connecting";
    SetError(WSAEINVAL);
    return -1;
  }

  dest_ = addr;
  state_ = SS_INIT;
  // Buffering must be on before the proxy can answer, so that its bytes go to ProcessInput and not
  // to the owner.
  BufferInput(true);
  return BufferedReadAdapter::Connect(proxy_);
}

// Gives the destination, not the proxy that the wrapped socket is connected to. Close clears it.
SocketAddress AsyncSocksProxySocket::GetRemoteAddress() const { return dest_; }

int AsyncSocksProxySocket::Close() {
  state_ = SS_ERROR;
  dest_.Clear();
  return BufferedReadAdapter::Close();
}

Socket::ConnState AsyncSocksProxySocket::GetState() const {
  // Relies on the order of SocksState: SS_INIT (0) to SS_CONNECT (3) all count as connecting.
  if (state_ < SS_TUNNEL) return CS_CONNECTING;
  if (state_ == SS_TUNNEL) return CS_CONNECTED;
  return CS_CLOSED;
}

// Only the proxy has been reached, so the event is not passed on to the owner yet.
void AsyncSocksProxySocket::OnConnectEvent(AsyncSocket*) { SendHello(); }

void AsyncSocksProxySocket::OnCloseEvent(AsyncSocket* socket, int err) {
  // Set first, so that an owner asking GetState in its close handler gets CS_CLOSED.
  state_ = SS_ERROR;
  BufferedReadAdapter::OnCloseEvent(socket, err);
}

// |len| is the number of bytes in |data| on entry and the number left over on return. An
// incomplete answer returns with |len| unchanged, so the same bytes are parsed again from the
// start once more have come.
void AsyncSocksProxySocket::ProcessInput(char* data, size_t& len) {
  ByteBuffer response(data, len);

  if (state_ == SS_HELLO) {
    uint8_t ver, method;
    if (!response.ReadUInt8(&ver) || !response.ReadUInt8(&method)) return;

    if (ver != kSocksVersion) {
      LOG(LS_WARNING) << "AsyncSocksProxySocket: the proxy answered with "
                         "version "
                      << static_cast<int>(ver);
      Error(0);
      return;
    }
    if (method == kMethodNone) {
      SendConnect();
    } else if (method == kMethodPassword) {
      SendAuth();
    } else {
      LOG(LS_WARNING) << "AsyncSocksProxySocket: the proxy accepts none of "
                         "the offered login methods";
      Error(0);
      return;
    }
  } else if (state_ == SS_AUTH) {
    uint8_t ver, status;
    if (!response.ReadUInt8(&ver) || !response.ReadUInt8(&status)) return;

    if (ver != kAuthVersion || status != 0) {
      LOG(LS_WARNING) << "AsyncSocksProxySocket: the proxy refused the login";
      Error(WSAEACCES);
      return;
    }
    SendConnect();
  } else if (state_ == SS_CONNECT) {
    uint8_t ver, rep, rsv, atyp;
    if (!response.ReadUInt8(&ver) || !response.ReadUInt8(&rep) ||
        !response.ReadUInt8(&rsv) || !response.ReadUInt8(&atyp))
      return;

    if (ver != kSocksVersion || rep != 0) {
      LOG(LS_WARNING) << "AsyncSocksProxySocket: the proxy refused the "
                         "connection (reply "
                      << static_cast<int>(rep) << ")";
      Error(0);
      return;
    }

    // The bound address is only logged, but it has to be read to its end, as its length depends on
    // the type and tunnel data may follow directly.
    uint16_t port;
    if (atyp == kAddressIPv4) {
      uint32_t addr;
      // An IPv4 answer takes 4 + 4 + 2 = 10 bytes. With 9 of them the port read fails and the
      // answer waits.
      if (!response.ReadUInt32(&addr) || !response.ReadUInt16(&port)) return;
      LOG(LS_VERBOSE) << "Bound on " << SocketAddress::IPToString(addr) << ":"
                      << port;
    } else if (atyp == kAddressName) {
      uint8_t name_len;
      std::string name;
      if (!response.ReadUInt8(&name_len) ||
          !response.ReadString(&name, name_len) ||
          !response.ReadUInt16(&port))
        return;
      LOG(LS_VERBOSE) << "Bound on " << name << ":" << port;
    } else if (atyp == kAddressIPv6) {
      in6_addr addr;
      if (!response.ReadBytes(reinterpret_cast<char*>(&addr), sizeof(addr)) ||
          !response.ReadUInt16(&port))
        return;
      LOG(LS_VERBOSE) << "Bound on " << IPAddress(addr).ToString() << ":"
                      << port;
    } else {
      LOG(LS_WARNING) << "AsyncSocksProxySocket: unknown address type "
                      << static_cast<int>(atyp) << " in the proxy's answer";
      Error(0);
      return;
    }

    state_ = SS_TUNNEL;
  } else {
    // Nothing is expected in this state: the bytes are dropped.
    len = 0;
    return;
  }

  // Only a whole answer gets here: drop what it took.
  size_t remaining = response.Length();
  // For example, 13 bytes that start with a 10-byte answer leave 3, which move to the front.
  if (remaining > 0) std::memmove(data, response.Data(), remaining);
  len = remaining;

  // Here state_ is SS_AUTH or SS_CONNECT after a request went out, or SS_ERROR when sending it
  // failed.
  if (state_ != SS_TUNNEL) {
    // Anything after an answer that asked for a new request of ours is not
    // the proxy's reply to that request.
    if (state_ == SS_ERROR) len = 0;
    return;
  }

  // Noted before SignalConnectEvent, whose handler may already read from the socket.
  bool remainder = len > 0;
  BufferInput(false);
  SignalConnectEvent(this);

  // Tunnel data that came with the proxy's answer.
  if (remainder) SignalReadEvent(this);
}

// Returns true only if the whole request went out. The rest of a short write is not kept for
// later, so 6 bytes sent of 10 end the connection with WSAENOBUFS.
bool AsyncSocksProxySocket::SendAll(const char* data, size_t len) {
  int sent = DirectSend(data, len);
  if (sent < 0) {
    Error(GetError());
    return false;
  }
  if (static_cast<size_t>(sent) != len) {
    Error(WSAENOBUFS);
    return false;
  }
  return true;
}

// Without a user name the request is 5 1 0, offering no login only; with one it is 5 2 0 2, and
// the proxy picks.
void AsyncSocksProxySocket::SendHello() {
  ByteBuffer request;
  request.WriteUInt8(kSocksVersion);
  if (user_.empty()) {
    request.WriteUInt8(1);
    request.WriteUInt8(kMethodNone);
  } else {
    request.WriteUInt8(2);
    request.WriteUInt8(kMethodNone);
    request.WriteUInt8(kMethodPassword);
  }
  state_ = SS_HELLO;
  SendAll(request.Data(), request.Length());
}

void AsyncSocksProxySocket::SendAuth() {
  // Built in a block of our own so that the password can be wiped after use.
  const size_t pass_len = pass_.GetLength();
  // A 3-byte user name and a 6-byte password give a block of 3 + 3 + 6 + 1 = 13 bytes, of which n
  // = 12 are sent.
  std::vector<char> request(3 + user_.size() + pass_len + 1);
  size_t n = 0;
  request[n++] = static_cast<char>(kAuthVersion);
  request[n++] = static_cast<char>(user_.size());
  std::memcpy(request.data() + n, user_.data(), user_.size());
  n += user_.size();
  request[n++] = static_cast<char>(pass_len);
  pass_.CopyTo(request.data() + n, true);
  n += pass_len;

  state_ = SS_AUTH;
  // The result needs no handling: on failure SendAll has already called Error, and the block is
  // cleared either way.
  bool ok = SendAll(request.data(), n);
  std::memset(request.data(), 0, request.size());
  (void)ok;
}

// An unresolved destination goes by name, which leaves the lookup to the proxy: example.com is
// sent as 5 1 0 3 11, the name, then the port.
void AsyncSocksProxySocket::SendConnect() {
  ByteBuffer request;
  request.WriteUInt8(kSocksVersion);
  request.WriteUInt8(kCommandConnect);
  request.WriteUInt8(0);
  if (dest_.IsUnresolvedIP()) {
    const std::string& host = dest_.hostname();
    request.WriteUInt8(kAddressName);
    request.WriteUInt8(static_cast<uint8_t>(host.size()));
    request.WriteString(host);
  } else if (dest_.family() == kAfInet6) {
    // An IPv6 destination goes as such, not as a meaningless IPv4 value.
    request.WriteUInt8(kAddressIPv6);
    request.WriteBytes(reinterpret_cast<const char*>(dest_.ipaddr().bytes()),
                       16);
  } else {
    request.WriteUInt8(kAddressIPv4);
    request.WriteUInt32(dest_.ip());
  }
  request.WriteUInt16(dest_.port());
  // Set before SendAll, whose failure path sets SS_ERROR; setting it afterwards would overwrite
  // that.
  state_ = SS_CONNECT;
  SendAll(request.Data(), request.Length());
}

void AsyncSocksProxySocket::Error(int error) {
  state_ = SS_ERROR;
  BufferInput(false);
  Close();
  // Follows Close so that closing cannot replace this error, and precedes the signal so that the
  // owner's handler can read it.
  SetError(WSAEACCES);
  SignalCloseEvent(this, error);
}

}  // namespace vesk_base
