/*
 * Builds a connection's socket from the bottom up, each layer wrapping the one before, and returns
 * the outermost. With a fixed proxy this happens at creation; with detection on, the caller gets a
 * ProxySocketAdapter that has no socket yet. Its Connect starts a detector, whose completion calls
 * back into the factory for the stack, attaches it and connects it to the remembered address.
 * Hostname and logging settings are read when the stack is built, so a change made during
 * detection still takes effect.
 */
#include "vesk/base/sslsocketfactory.h"

#include "platform/errors.h"
#include "vesk/base/asynchttpsproxysocket.h"
#include "vesk/base/asyncsocksproxysocket.h"
#include "vesk/base/autodetectproxy.h"
#include "vesk/base/loggingsocketadapter.h"
#include "vesk/base/ssladapter.h"
#include "vesk/base/url.h"

namespace vesk_base {

SslSocketFactory::SslSocketFactory(SocketFactory* factory,
                                   const std::string& user_agent)
    : factory_(factory), agent_(user_agent) {}

SslSocketFactory::~SslSocketFactory() = default;

// Synchronous sockets come straight from the base factory, without proxy, TLS or logging.
Socket* SslSocketFactory::CreateSocket(int family, int type) {
  return factory_->CreateSocket(family, type);
}

Socket* SslSocketFactory::CreateSocket(int type) {
  return CreateSocket(AF_INET, type);
}

AsyncSocket* SslSocketFactory::CreateAsyncSocket(int family, int type) {
  if (autodetect_proxy_) return new ProxySocketAdapter(this, family, type);
  return CreateProxySocket(proxy_, family, type);
}

AsyncSocket* SslSocketFactory::CreateAsyncSocket(int type) {
  return CreateAsyncSocket(AF_INET, type);
}

// With an HTTPS proxy, a hostname and text logging the result is logging over TLS over the proxy
// layer over the base socket. The order matters: TLS must run inside the tunnel to reach the
// destination and not the proxy.
AsyncSocket* SslSocketFactory::CreateProxySocket(const ProxyInfo& proxy,
                                                 int family, int type) {
  AsyncSocket* socket = factory_->CreateAsyncSocket(family, type);
  if (!socket) return nullptr;

  // Directly on the base socket the log also sees the exchange with the proxy and the encrypted
  // TLS bytes.
  if (!logging_label_.empty() && binary_mode_) {
    socket = new LoggingSocketAdapter(socket, logging_level_,
                                      logging_label_.c_str(), binary_mode_);
  }

  if (proxy.type != PROXY_TYPE_NONE) {
    // Every other type, PROXY_TYPE_UNKNOWN included, is treated as an HTTPS proxy.
    if (proxy.type == PROXY_TYPE_SOCKS5) {
      socket = new AsyncSocksProxySocket(socket, proxy.address, proxy.username,
                                         proxy.password);
    } else {
      AsyncHttpsProxySocket* http = new AsyncHttpsProxySocket(
          socket, agent_, proxy.address, proxy.username, proxy.password);
      // TLS needs a tunnel to the destination, so a hostname forces one even when force_connect_
      // is off.
      http->SetForceConnect(force_connect_ || !hostname_.empty());
      socket = http;
    }
  }

  if (!hostname_.empty()) {
    SSLAdapter* ssl = SSLAdapter::Create(socket);
    if (!ssl) {
      // Whoever asked for TLS is about to send what must not travel in the
      // clear: no connection at all.
      LOG_F(LS_ERROR) << "SSL unavailable";
      delete socket;
      return nullptr;
    }
    socket = ssl;
    // Nothing is connected yet, so this only arms TLS for later. On failure |socket| is already
    // the TLS adapter, which owns the layers below, so one delete frees them all.
    if (ssl->StartSSL(hostname_.c_str(), true) != 0) {
      delete socket;
      return nullptr;
    }
  }

  if (!logging_label_.empty() && !binary_mode_) {
    socket = new LoggingSocketAdapter(socket, logging_level_,
                                      logging_label_.c_str(), binary_mode_);
  }
  return socket;
}

// The base class starts with a null socket. A null socket_ is how the other methods know that the
// stack does not exist yet.
ProxySocketAdapter::ProxySocketAdapter(SslSocketFactory* factory, int family,
                                       int type)
    : AsyncSocketAdapter(nullptr),
      factory_(factory),
      family_(family),
      type_(type) {}

ProxySocketAdapter::~ProxySocketAdapter() { StopDetection(); }

AutoDetectProxy* ProxySocketAdapter::CreateDetector(
    const std::string& user_agent) {
  return new AutoDetectProxy(user_agent);
}

// Must run before the new socket's Connect, or a signal raised during that call would find no
// listener.
void ProxySocketAdapter::Attach(AsyncSocket* socket) {
  socket_ = socket;
  socket_->SignalConnectEvent.connect(this,
                                      &ProxySocketAdapter::OnConnectEvent);
  socket_->SignalReadEvent.connect(this, &ProxySocketAdapter::OnReadEvent);
  socket_->SignalWriteEvent.connect(this, &ProxySocketAdapter::OnWriteEvent);
  socket_->SignalCloseEvent.connect(this, &ProxySocketAdapter::OnCloseEvent);
}

// Disconnects first so that no result reaches the adapter afterwards. Does nothing without a
// detector, so Close and the destructor can both call it.
void ProxySocketAdapter::StopDetection() {
  if (!detect_) return;
  detect_->SignalWorkDone.disconnect(this);
  detect_->Destroy(false);
  detect_ = nullptr;
}

// Returns -1 even when all goes well, because detection takes time. GetError tells the cases
// apart: WSAEWOULDBLOCK while detecting, WSAEADDRNOTAVAIL after a refused address.
int ProxySocketAdapter::Connect(const SocketAddress& addr) {
  if (socket_) return socket_->Connect(addr);
  // One detection at a time; GetError says would-block meanwhile.
  if (detect_) return -1;
  remote_ = addr;
  // The any (or no) address, given as such or as its literal, names no
  // host.
  if ((remote_.IsAnyIP() || IPIsUnspec(remote_.ipaddr())) &&
      (remote_.hostname().empty() || remote_.literal())) {
    LOG_F(LS_ERROR) << "Empty address";
    return -1;
  }
  // The proxy may depend on the destination, so the detector gets it as a URL; port 443 leads to
  // https and port 80 to http.
  Url url("/", remote_.HostAsURIString(), remote_.port());
  detect_ = CreateDetector(factory_->user_agent());
  detect_->set_server_url(url.url());
  detect_->SignalWorkDone.connect(
      this, &ProxySocketAdapter::OnProxyDetectionComplete);
  detect_->Start();
  return -1;
}

void ProxySocketAdapter::OnProxyDetectionComplete(SignalThread* thread) {
  // Ignores a result from any detector but the current one.
  if (!detect_ || thread != detect_) return;
  // The result is copied before the detector is released. With detect_ cleared, a close handler
  // called below sees CS_CLOSED and WSAEADDRNOTAVAIL if no stack could be built.
  ProxyInfo proxy = detect_->proxy();
  detect_->Release();
  detect_ = nullptr;
  AsyncSocket* socket = factory_->CreateProxySocket(proxy, family_, type_);
  if (!socket) {
    // No stack for this connection (no socket, or TLS unavailable).
    SignalCloseEvent(this, WSAEADDRNOTAVAIL);
    return;
  }
  Attach(socket);
  int result = socket_->Connect(remote_);
  if (result == 0) {
    // Our sockets also return 0 for a connection under way (and a TLS stack
    // is not connected before its handshake): only a finished one is
    // reported here, the others signal by themselves.
    if (socket_->GetState() == CS_CONNECTED) SignalConnectEvent(this);
    return;
  }
  int error = socket_->GetError();
  // The caller's Connect returned long ago, so a real failure can only be told by signal. A
  // blocking error means the attempt goes on and the stack will signal its outcome.
  if (!IsBlockingError(error)) SignalCloseEvent(this, error);
}

SocketAddress ProxySocketAdapter::GetLocalAddress() const {
  return socket_ ? socket_->GetLocalAddress() : SocketAddress();
}

SocketAddress ProxySocketAdapter::GetRemoteAddress() const {
  return socket_ ? socket_->GetRemoteAddress() : SocketAddress();
}

int ProxySocketAdapter::Bind(const SocketAddress& addr) {
  return socket_ ? socket_->Bind(addr) : -1;
}

int ProxySocketAdapter::Send(const void* pv, size_t cb) {
  return socket_ ? socket_->Send(pv, cb) : -1;
}

int ProxySocketAdapter::SendTo(const void* pv, size_t cb,
                               const SocketAddress& addr) {
  return socket_ ? socket_->SendTo(pv, cb, addr) : -1;
}

int ProxySocketAdapter::Recv(void* pv, size_t cb) {
  return socket_ ? socket_->Recv(pv, cb) : -1;
}

int ProxySocketAdapter::RecvFrom(void* pv, size_t cb, SocketAddress* paddr) {
  return socket_ ? socket_->RecvFrom(pv, cb, paddr) : -1;
}

int ProxySocketAdapter::Listen(int backlog) {
  return socket_ ? socket_->Listen(backlog) : -1;
}

AsyncSocket* ProxySocketAdapter::Accept(SocketAddress* paddr) {
  return socket_ ? socket_->Accept(paddr) : nullptr;
}

// Cancelling a detection raises no close signal. As both pointers are then null, a later Connect
// starts a fresh detection.
int ProxySocketAdapter::Close() {
  if (!socket_) {
    StopDetection();
    return 0;
  }
  return socket_->Close();
}

int ProxySocketAdapter::GetError() const {
  if (socket_) return socket_->GetError();
  return detect_ ? WSAEWOULDBLOCK : WSAEADDRNOTAVAIL;
}

// Without a stack the value is dropped, since GetError then depends on detect_ alone.
void ProxySocketAdapter::SetError(int error) {
  if (socket_) socket_->SetError(error);
}

Socket::ConnState ProxySocketAdapter::GetState() const {
  if (socket_) return socket_->GetState();
  return detect_ ? CS_CONNECTING : CS_CLOSED;
}

int ProxySocketAdapter::EstimateMTU(uint16_t* mtu) {
  return socket_ ? socket_->EstimateMTU(mtu) : -1;
}

int ProxySocketAdapter::GetOption(Option opt, int* value) {
  return socket_ ? socket_->GetOption(opt, value) : -1;
}

int ProxySocketAdapter::SetOption(Option opt, int value) {
  return socket_ ? socket_->SetOption(opt, value) : -1;
}

}  // namespace vesk_base
