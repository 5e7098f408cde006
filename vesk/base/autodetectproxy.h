// Finds the proxy for a URL from the user's browser settings and, when the
// settings do not say what kind of proxy it is, tells HTTPS and SOCKS 5
// proxies apart by probing the proxy on the worker thread.

#ifndef VESK_BASE_AUTODETECTPROXY_H_
#define VESK_BASE_AUTODETECTPROXY_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "vesk/base/messagehandler.h"
#include "vesk/base/proxyinfo.h"
#include "vesk/base/signalthread.h"

namespace vesk_base {

class AsyncResolver;
class AsyncSocket;

// Made with new on a thread with a message loop; set the server URL, Start(),
// read proxy() in the SignalWorkDone handler, then Release() or Destroy().
class AutoDetectProxy : public SignalThread {
 public:
  // The host named in the HTTPS probe's CONNECT request unless changed.
  static const char kDefaultProbeHost[];

  explicit AutoDetectProxy(const std::string& user_agent);

  const std::string& server_url() const { return server_url_; }
  void set_server_url(const std::string& url) { server_url_ = url; }
  // The host the HTTPS probe asks the proxy to reach (port 443). Set before
  // Start().
  const std::string& probe_host() const { return probe_host_; }
  void set_probe_host(const std::string& host) { probe_host_ = host; }

  // The result, once the work is done.
  const ProxyInfo& proxy() const { return proxy_; }

  enum { MSG_TIMEOUT = 1 };

 protected:
  ~AutoDetectProxy() override;

  void DoWork() override;
  void OnMessage(Message* msg) override;

  // The browser's proxy settings for the server URL (on the worker thread).
  virtual bool GetProxySettings(ProxyInfo* proxy);

 private:
  void TryNextProbe();
  void ConnectProbe();
  void FinishDetection(ProxyType type);
  ProxyType CurrentProbe() const;
  void OnProxyResolved(SignalThread* thread);
  void OnProbeConnected(AsyncSocket* socket);
  void OnProbeRead(AsyncSocket* socket);
  void OnProbeClosed(AsyncSocket* socket, int error);
  void StopResolver(bool wait);

  std::string agent_;
  std::string server_url_;
  std::string probe_host_;
  ProxyInfo proxy_;
  AsyncResolver* resolver_;
  AsyncSocket* socket_;
  size_t next_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_AUTODETECTPROXY_H_
