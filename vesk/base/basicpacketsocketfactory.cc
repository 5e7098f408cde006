/*
 * Builds UDP, listening TCP and client TCP packet sockets on top of raw sockets from the current
 * socket factory. Each creating method gets a raw socket, binds it, adds any protocol layers and
 * hands it to a packet socket that the caller receives. Until that handover a unique_ptr owns the
 * socket, so each failure path destroys it and returns null; bind and connect failures are also
 * logged.
 */
#include "vesk/base/basicpacketsocketfactory.h"

#include <sys/socket.h>

#include <memory>

#include "platform/errors.h"
#include "vesk/base/asynchttpsproxysocket.h"
#include "vesk/base/asyncsocksproxysocket.h"
#include "vesk/base/asyncsslsocket.h"
#include "vesk/base/asynctcpsocket.h"
#include "vesk/base/asyncudpsocket.h"
#include "vesk/base/logging.h"
#include "vesk/base/socketfactory.h"
#include "vesk/base/socketserver.h"
#include "vesk/base/thread.h"

namespace vesk_base {

namespace {
constexpr int kMaxPort = 65535;
}  // namespace

BasicPacketSocketFactory::BasicPacketSocketFactory(Thread* thread)
    : thread_(thread), socket_factory_(nullptr) {}

BasicPacketSocketFactory::~BasicPacketSocketFactory() = default;

// Without a thread this gives |socket_factory_|, which the constructor leaves null, and the
// creating methods then return null.
SocketFactory* BasicPacketSocketFactory::socket_factory() {
  if (thread_) return thread_->socketserver();
  return socket_factory_;
}

int BasicPacketSocketFactory::BindSocket(AsyncSocket* socket,
                                         const SocketAddress& local_address,
                                         int min_port, int max_port) {
  // Only the 0-0 range uses the port inside |local_address|; other ranges replace it.
  if (min_port == 0 && max_port == 0) return socket->Bind(local_address);
  // Out-of-range ports would wrap to other ports (and an upper bound near
  // INT_MAX would never end the walk).
  if (min_port < 0 || max_port > kMaxPort) {
    socket->SetError(WSAEINVAL);
    return -1;
  }
  int ret = -1;
  // Stops at the first success: with 5000 and 5001 taken, the range 5000 to 5002 binds 5002. A
  // failed walk leaves the last Bind's error on the socket, and an empty range such as 6000 to
  // 5999 returns -1 without touching it. Port 0 at the start of a range lets the system choose.
  for (int port = min_port; ret < 0 && port <= max_port; ++port) {
    ret = socket->Bind(SocketAddress(local_address.ipaddr(), port));
  }
  return ret;
}

AsyncPacketSocket* BasicPacketSocketFactory::CreateUdpSocket(
    const SocketAddress& local_address, int min_port, int max_port) {
  SocketFactory* factory = socket_factory();
  if (!factory) return nullptr;
  std::unique_ptr<AsyncSocket> socket(
      factory->CreateAsyncSocket(local_address.family(), SOCK_DGRAM));
  if (!socket) return nullptr;

  if (BindSocket(socket.get(), local_address, min_port, max_port) < 0) {
    LOG(LS_ERROR) << "UDP bind failed with error " << socket->GetError();
    return nullptr;
  }
  return new AsyncUDPSocket(socket.release());
}

AsyncPacketSocket* BasicPacketSocketFactory::CreateServerTcpSocket(
    const SocketAddress& local_address, int min_port, int max_port,
    bool ssl) {
  SocketFactory* factory = socket_factory();
  if (!factory) return nullptr;
  std::unique_ptr<AsyncSocket> socket(
      factory->CreateAsyncSocket(local_address.family(), SOCK_STREAM));
  if (!socket) return nullptr;

  if (BindSocket(socket.get(), local_address, min_port, max_port) < 0) {
    LOG(LS_ERROR) << "TCP bind failed with error " << socket->GetError();
    return nullptr;
  }

  // release() runs before reset(), so the inner socket passes to the wrapper instead of being
  // deleted.
  if (ssl) socket.reset(new AsyncSSLSocket(socket.release()));
  socket->SetOption(Socket::OPT_NODELAY, 1);
  return new AsyncTCPSocket(socket.release(), true);
}

AsyncPacketSocket* BasicPacketSocketFactory::CreateClientTcpSocket(
    const SocketAddress& local_address, const SocketAddress& remote_address,
    const ProxyInfo& proxy_info, const std::string& user_agent, bool ssl) {
  SocketFactory* factory = socket_factory();
  if (!factory) return nullptr;
  std::unique_ptr<AsyncSocket> socket(
      factory->CreateAsyncSocket(local_address.family(), SOCK_STREAM));
  if (!socket) return nullptr;

  if (socket->Bind(local_address) < 0) {
    LOG(LS_ERROR) << "TCP bind failed with error " << socket->GetError();
    return nullptr;
  }

  // Layer order matters: the proxy layer sits directly on the raw socket and the SSL layer goes
  // above it, so the proxy handshake finishes first and the hello travels through the tunnel.
  // Other proxy types connect directly.
  if (proxy_info.type == PROXY_TYPE_SOCKS5) {
    socket.reset(new AsyncSocksProxySocket(socket.release(),
                                           proxy_info.address,
                                           proxy_info.username,
                                           proxy_info.password));
  } else if (proxy_info.type == PROXY_TYPE_HTTPS) {
    socket.reset(new AsyncHttpsProxySocket(socket.release(), user_agent,
                                           proxy_info.address,
                                           proxy_info.username,
                                           proxy_info.password));
  }

  if (ssl) socket.reset(new AsyncSSLSocket(socket.release()));

  // Connect goes to the outermost layer with the final destination; a proxy layer already holds
  // the proxy's own address. Only immediate failures show here, as the connection completes later.
  if (socket->Connect(remote_address) < 0) {
    LOG(LS_ERROR) << "TCP connect failed with error " << socket->GetError();
    return nullptr;
  }

  AsyncTCPSocket* tcp_socket = new AsyncTCPSocket(socket.release(), false);
  tcp_socket->SetOption(Socket::OPT_NODELAY, 1);
  return tcp_socket;
}

}  // namespace vesk_base
