// A TCP connection through a SOCKS 5 proxy (RFC 1928), with the user name and
// password login of RFC 1929 when a user name is given.

#ifndef VESK_BASE_ASYNCSOCKSPROXYSOCKET_H_
#define VESK_BASE_ASYNCSOCKSPROXYSOCKET_H_

#include <cstddef>
#include <string>

#include "vesk/base/bufferedreadadapter.h"
#include "vesk/base/cryptstring.h"
#include "vesk/base/socketaddress.h"

namespace vesk_base {

class AsyncSocksProxySocket : public BufferedReadAdapter {
 public:
  enum SocksState {
    SS_INIT = 0,
    SS_HELLO = 1,
    SS_AUTH = 2,
    SS_CONNECT = 3,
    SS_TUNNEL = 4,
    SS_ERROR = 5,
  };

  // The protocol's one-byte length fields cap names and passwords.
  static constexpr size_t kMaxFieldLength = 255;

  // Takes ownership of |socket|.
  AsyncSocksProxySocket(AsyncSocket* socket, const SocketAddress& proxy,
                        const std::string& username,
                        const CryptString& password);

  // Fails with WSAEINVAL, before any traffic, when the user name, the
  // password or the destination's host name is longer than kMaxFieldLength.
  int Connect(const SocketAddress& addr) override;
  SocketAddress GetRemoteAddress() const override;
  int Close() override;
  ConnState GetState() const override;

  SocksState socks_state() const { return state_; }

 protected:
  void OnConnectEvent(AsyncSocket* socket) override;
  void OnCloseEvent(AsyncSocket* socket, int err) override;
  void ProcessInput(char* data, size_t& len) override;

 private:
  void SendHello();
  void SendAuth();
  void SendConnect();
  bool SendAll(const char* data, size_t len);
  void Error(int error);

  SocketAddress proxy_;
  SocketAddress dest_;
  std::string user_;
  CryptString pass_;
  SocksState state_ = SS_ERROR;
};

}  // namespace vesk_base

#endif  // VESK_BASE_ASYNCSOCKSPROXYSOCKET_H_
