// A socket factory that builds the whole stack of one connection: optional
// logging, an optional proxy tunnel, optional TLS and optional logging again;
// or, while proxy detection is on, an adapter that detects the proxy for each
// connection before it builds that stack.

#ifndef VESK_BASE_SSLSOCKETFACTORY_H_
#define VESK_BASE_SSLSOCKETFACTORY_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "vesk/base/asyncsocket.h"
#include "vesk/base/logging.h"
#include "vesk/base/proxyinfo.h"
#include "vesk/base/socketaddress.h"
#include "vesk/base/socketfactory.h"

namespace vesk_base {

class AutoDetectProxy;
class SignalThread;

class SslSocketFactory : public SocketFactory {
 public:
  // |factory| (normally the thread's socket server) is not owned.
  SslSocketFactory(SocketFactory* factory, const std::string& user_agent);
  ~SslSocketFactory() override;

  void SetAutoDetectProxy() { autodetect_proxy_ = true; }
  void SetForceConnect(bool force) { force_connect_ = force; }
  // Uses |proxy| for every new connection and stops detecting.
  void SetProxy(const ProxyInfo& proxy) {
    autodetect_proxy_ = false;
    proxy_ = proxy;
  }
  bool autodetect_proxy() const { return autodetect_proxy_; }
  const ProxyInfo& proxy() const { return proxy_; }

  // TLS towards |hostname| for every new connection; empty: no TLS.
  void UseSSL(const char* hostname) { hostname_ = hostname ? hostname : ""; }
  // A logging adapter with |label| (empty: none); |binary| puts it next to
  // the network, otherwise it sees the plain data above TLS.
  void SetLogging(LoggingSeverity level, const std::string& label,
                  bool binary = false) {
    logging_level_ = level;
    logging_label_ = label;
    binary_mode_ = binary;
  }

  const std::string& user_agent() const { return agent_; }

  Socket* CreateSocket(int family, int type) override;
  Socket* CreateSocket(int type) override;
  AsyncSocket* CreateAsyncSocket(int family, int type) override;
  AsyncSocket* CreateAsyncSocket(int type) override;

  // The stack for one connection through |proxy|, or null. When TLS was asked
  // for and no TLS adapter can be made, null too: the connection is never
  // made in the clear.
  AsyncSocket* CreateProxySocket(const ProxyInfo& proxy, int family,
                                 int type);

 private:
  SocketFactory* factory_;
  std::string agent_;
  bool autodetect_proxy_ = true;
  bool force_connect_ = false;
  ProxyInfo proxy_;
  std::string hostname_;
  std::string logging_label_;
  LoggingSeverity logging_level_ = LS_VERBOSE;
  bool binary_mode_ = false;
};

// Detects the proxy for its destination at Connect, then builds the
// connection's stack through the factory and connects it.
class ProxySocketAdapter : public AsyncSocketAdapter {
 public:
  // |factory| is not owned and must outlive the adapter.
  ProxySocketAdapter(SslSocketFactory* factory, int family, int type);
  ~ProxySocketAdapter() override;

  // Until the stack exists (detection running or failed) every operation
  // but Connect, Close and the state queries fails with the socket's error.
  SocketAddress GetLocalAddress() const override;
  SocketAddress GetRemoteAddress() const override;
  int Bind(const SocketAddress& addr) override;
  int Connect(const SocketAddress& addr) override;
  int Send(const void* pv, size_t cb) override;
  int SendTo(const void* pv, size_t cb, const SocketAddress& addr) override;
  int Recv(void* pv, size_t cb) override;
  int RecvFrom(void* pv, size_t cb, SocketAddress* paddr) override;
  int Listen(int backlog) override;
  AsyncSocket* Accept(SocketAddress* paddr) override;
  int Close() override;
  int GetError() const override;
  void SetError(int error) override;
  ConnState GetState() const override;
  int EstimateMTU(uint16_t* mtu) override;
  int GetOption(Option opt, int* value) override;
  int SetOption(Option opt, int value) override;

  bool detecting() const { return detect_ != nullptr; }

 protected:
  // The detector to run; a test may put a stand-in in its place.
  virtual AutoDetectProxy* CreateDetector(const std::string& user_agent);
  // The detection's result; the factory builds the stack from it.
  void OnProxyDetectionComplete(SignalThread* thread);

 private:
  void Attach(AsyncSocket* socket);
  void StopDetection();

  SslSocketFactory* factory_;
  int family_;
  int type_;
  SocketAddress remote_;
  AutoDetectProxy* detect_ = nullptr;
};

}  // namespace vesk_base

#endif  // VESK_BASE_SSLSOCKETFACTORY_H_
