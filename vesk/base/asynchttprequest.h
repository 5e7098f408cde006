// One HTTP request to one server without blocking the caller. The transfer
// runs on the starting thread; the worker only waits for it to end, so the
// usual start, completion and cancellation of a SignalThread apply.

#ifndef VESK_BASE_ASYNCHTTPREQUEST_H_
#define VESK_BASE_ASYNCHTTPREQUEST_H_

#include <memory>
#include <string>

#include "vesk/base/httpclient.h"
#include "vesk/base/httpcommon.h"
#include "vesk/base/messagehandler.h"
#include "vesk/base/proxyinfo.h"
#include "vesk/base/signalthread.h"

namespace vesk_base {

class ReuseSocketPool;
class SslSocketFactory;

class AsyncHttpRequest : public SignalThread {
 public:
  static constexpr int kDefaultHTTPTimeout = 30 * 1000;  // ms

  // |user_agent| goes to the socket factory (proxy handshakes) and to the
  // client (the User-Agent header). Must be made on a thread with a socket
  // server.
  explicit AsyncHttpRequest(const std::string& user_agent);

  void set_start_delay(int delay_ms) { start_delay_ = delay_ms; }
  int start_delay() const { return start_delay_; }

  void set_proxy(const ProxyInfo& proxy) { proxy_ = proxy; }
  const ProxyInfo& proxy() const { return proxy_; }

  void set_host(const std::string& host) { host_ = host; }
  const std::string& host() const { return host_; }
  void set_port(int port) { port_ = port; }
  int port() const { return port_; }
  void set_secure(bool secure) { secure_ = secure; }
  bool secure() const { return secure_; }

  // Limit from the launch to the completion.
  void set_timeout(int timeout_ms) { timeout_ = timeout_ms; }
  int timeout() const { return timeout_; }

  HttpClient* client() { return &client_; }
  HttpRequestData& request() { return client_.request(); }
  HttpResponseData& response() { return client_.response(); }

  // HE_NONE on success; HE_OPERATION_CANCELLED after a time-out.
  HttpError error() const { return error_; }
  // The response's Location header, when it had one.
  const std::string& response_redirect() const { return response_redirect_; }

 protected:
  enum { MSG_TIMEOUT = 1, MSG_LAUNCH_REQUEST = 2 };

  ~AsyncHttpRequest() override;

  void OnWorkStart() override;
  void DoWork() override;
  void OnWorkStop() override;
  void OnWorkDone() override {}
  void OnMessage(Message* msg) override;

  void LaunchRequest();
  void OnClientDone(HttpClient* client, HttpError error);

 private:
  int start_delay_;
  ProxyInfo proxy_;
  std::string host_;
  int port_;
  bool secure_;
  int timeout_;
  std::unique_ptr<SslSocketFactory> factory_;
  std::unique_ptr<ReuseSocketPool> pool_;
  HttpClient client_;
  HttpError error_;
  std::string response_redirect_;
  bool timed_out_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_ASYNCHTTPREQUEST_H_
