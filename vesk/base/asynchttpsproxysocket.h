// A TCP connection through an HTTP proxy: the adapter connects to the proxy,
// asks it with CONNECT for a tunnel to the destination (answering Basic and
// Digest proxy logins), and reports connected once the tunnel stands.

#ifndef VESK_BASE_ASYNCHTTPSPROXYSOCKET_H_
#define VESK_BASE_ASYNCHTTPSPROXYSOCKET_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "vesk/base/bufferedreadadapter.h"
#include "vesk/base/cryptstring.h"
#include "vesk/base/socketaddress.h"

namespace vesk_base {

class HttpAuthState;

class AsyncHttpsProxySocket : public BufferedReadAdapter {
 public:
  enum ProxyState {
    PS_INIT = 0,
    PS_LEADER = 1,
    PS_AUTHENTICATE = 2,
    PS_SKIP_HEADERS = 3,
    PS_ERROR_HEADERS = 4,
    PS_TUNNEL_HEADERS = 5,
    PS_SKIP_BODY = 6,
    PS_TUNNEL = 7,
    PS_WAIT_CLOSE = 8,
    PS_ERROR = 9,
  };

  // Takes ownership of |socket|.
  AsyncHttpsProxySocket(AsyncSocket* socket, const std::string& user_agent,
                        const SocketAddress& proxy,
                        const std::string& username,
                        const CryptString& password);
  ~AsyncHttpsProxySocket() override;

  // Sends CONNECT even for destinations on port 80 (which otherwise talk
  // HTTP to the proxy itself).
  void SetForceConnect(bool force) { force_connect_ = force; }

  // The address of the support form named in the warning about proxy login
  // schemes this system cannot answer.
  static void SetSupportFormUrl(const std::string& url);
  // Test hook: the warning is given again, as in a new process.
  static void ResetSupportWarningForTesting();

  int Connect(const SocketAddress& addr) override;
  SocketAddress GetRemoteAddress() const override;
  int Close() override;
  ConnState GetState() const override;

  ProxyState proxy_state() const { return state_; }

 protected:
  void OnConnectEvent(AsyncSocket* socket) override;
  void OnCloseEvent(AsyncSocket* socket, int err) override;
  void ProcessInput(char* data, size_t& len) override;

 private:
  bool ShouldIssueConnect() const;
  void SendRequest();
  void ProcessLine(char* data, size_t len);
  void EndResponse();
  void Error(int error);

  std::string agent_;
  SocketAddress proxy_;
  SocketAddress dest_;
  std::string user_;
  CryptString pass_;
  bool force_connect_ = false;
  ProxyState state_ = PS_ERROR;
  int defer_error_ = 0;
  bool expect_close_ = true;
  uint32_t content_length_ = 0;
  std::string headers_;
  std::string unknown_mechanisms_;
  HttpAuthState* context_ = nullptr;
};

}  // namespace vesk_base

#endif  // VESK_BASE_ASYNCHTTPSPROXYSOCKET_H_
