// Client TLS over an asynchronous socket: the handshake runs when the wrapped
// socket connects, and the user sees the connect signal only once the server's
// certificate chain and host name have been verified.

#ifndef VESK_BASE_TLSADAPTER_H_
#define VESK_BASE_TLSADAPTER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/tls.h"
#include "vesk/base/logging.h"
#include "vesk/base/messagehandler.h"
#include "vesk/base/ssladapter.h"

namespace vesk_base {

// Names of the TLS status values for log lines.
extern const ErrorLabel kTlsStatusLabels[];
// The name of |status|, or "0x" and eight hexadecimal digits.
std::string TlsStatusName(int status);

class TlsAdapter : public SSLAdapter, public MessageHandler {
 public:
  enum SSLState {
    SSL_NONE = 0,
    SSL_WAIT = 1,
    SSL_CONNECTING = 2,
    SSL_CONNECTED = 3,
    SSL_ERROR = 4,
  };

  // Takes ownership of |socket|.
  explicit TlsAdapter(AsyncSocket* socket);
  ~TlsAdapter() override;

  int Send(const void* pv, size_t cb) override;
  int Recv(void* pv, size_t cb) override;
  int Close() override;
  ConnState GetState() const override;

  // Only in SSL_NONE, else ERROR_ALREADY_INITIALIZED.
  int StartSSL(const char* hostname, bool restartable) override;

  SSLState ssl_state() const { return state_; }

 protected:
  void OnConnectEvent(AsyncSocket* socket) override;
  void OnReadEvent(AsyncSocket* socket) override;
  void OnWriteEvent(AsyncSocket* socket) override;
  void OnCloseEvent(AsyncSocket* socket, int err) override;

  void OnMessage(Message* msg) override;

 private:
  // One connection's TLS state and buffers; replaced at every Close.
  struct Impl {
    platform::TlsClient tls;
    platform::TlsStreamSizes sizes;
    std::vector<char> inbuf;     // received, not yet processed
    std::vector<char> outbuf;    // encrypted or handshake bytes not yet sent
    std::vector<char> readable;  // decrypted, not yet read
  };

  int BeginSSL();
  int ContinueSSL();
  int ProcessContext(int status, const std::string& out, size_t extra);
  int DecryptData();
  int Flush();
  void PostEvent();
  void Error(const char* context, int err, bool signal = true);

  SSLState state_ = SSL_NONE;
  std::string ssl_host_name_;
  bool restartable_ = false;
  bool signal_close_ = false;
  bool message_pending_ = false;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_TLSADAPTER_H_
