/*
 * Runs a TLS client session on top of another asynchronous socket. Ciphertext read from the socket
 * gathers in inbuf, passes through the handshake or decryption, and ends as plaintext in readable;
 * bytes to be sent are queued in outbuf and drained by Flush. state_ picks the path of each call:
 * SSL_NONE passes data straight through, SSL_WAIT holds the handshake until the socket connects,
 * SSL_CONNECTING refuses user data, SSL_CONNECTED carries it, and SSL_ERROR takes none until
 * Close. Deferred read and close signals share one message posted to the current Thread.
 */
#include "vesk/base/tlsadapter.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/errors.h"
#include "vesk/base/thread.h"

namespace vesk_base {

// The entry with the null label closes the table, so new codes go above it.
const ErrorLabel kTlsStatusLabels[] = {
    {SEC_I_COMPLETE_AND_CONTINUE, "SEC_I_COMPLETE_AND_CONTINUE"},
    {SEC_I_COMPLETE_NEEDED, "SEC_I_COMPLETE_NEEDED"},
    {SEC_I_CONTEXT_EXPIRED, "SEC_I_CONTEXT_EXPIRED"},
    {SEC_I_CONTINUE_NEEDED, "SEC_I_CONTINUE_NEEDED"},
    {SEC_I_INCOMPLETE_CREDENTIALS, "SEC_I_INCOMPLETE_CREDENTIALS"},
    {SEC_I_RENEGOTIATE, "SEC_I_RENEGOTIATE"},
    {SEC_E_BUFFER_TOO_SMALL, "SEC_E_BUFFER_TOO_SMALL"},
    {SEC_E_CERT_EXPIRED, "SEC_E_CERT_EXPIRED"},
    {SEC_E_INCOMPLETE_MESSAGE, "SEC_E_INCOMPLETE_MESSAGE"},
    {SEC_E_INSUFFICIENT_MEMORY, "SEC_E_INSUFFICIENT_MEMORY"},
    {SEC_E_INTERNAL_ERROR, "SEC_E_INTERNAL_ERROR"},
    {SEC_E_INVALID_HANDLE, "SEC_E_INVALID_HANDLE"},
    {SEC_E_INVALID_TOKEN, "SEC_E_INVALID_TOKEN"},
    {SEC_E_LOGON_DENIED, "SEC_E_LOGON_DENIED"},
    {SEC_E_NO_AUTHENTICATING_AUTHORITY, "SEC_E_NO_AUTHENTICATING_AUTHORITY"},
    {SEC_E_NO_CREDENTIALS, "SEC_E_NO_CREDENTIALS"},
    {SEC_E_NOT_OWNER, "SEC_E_NOT_OWNER"},
    {SEC_E_OK, "SEC_E_OK"},
    {SEC_E_SECPKG_NOT_FOUND, "SEC_E_SECPKG_NOT_FOUND"},
    {SEC_E_TARGET_UNKNOWN, "SEC_E_TARGET_UNKNOWN"},
    {SEC_E_UNKNOWN_CREDENTIALS, "SEC_E_UNKNOWN_CREDENTIALS"},
    {SEC_E_UNSUPPORTED_FUNCTION, "SEC_E_UNSUPPORTED_FUNCTION"},
    {SEC_E_UNTRUSTED_ROOT, "SEC_E_UNTRUSTED_ROOT"},
    {SEC_E_WRONG_PRINCIPAL, "SEC_E_WRONG_PRINCIPAL"},
    {0, nullptr},
};

std::string TlsStatusName(int status) {
  // The shared helper names 0 "No error"; the table's name is wanted here.
  if (status == SEC_E_OK) return "SEC_E_OK";
  return ErrorLabelText(status, kTlsStatusLabels);
}

namespace {

void Append(std::vector<char>* buf, const std::string& bytes) {
  buf->insert(buf->end(), bytes.begin(), bytes.end());
}

// Keeps the last |extra| bytes of |buf| (everything when it holds less).
void KeepTail(std::vector<char>* buf, size_t extra) {
  if (extra >= buf->size()) return;
  buf->erase(buf->begin(), buf->end() - static_cast<ptrdiff_t>(extra));
}

void LogDetail(const platform::TlsClient& tls) {
  if (!tls.last_error_text().empty())
    LOG(LS_INFO) << "TLS failure detail: " << tls.last_error_text();
}

}  // namespace

TlsAdapter::TlsAdapter(AsyncSocket* socket)
    : SSLAdapter(socket), impl_(new Impl) {}

TlsAdapter::~TlsAdapter() = default;

// Returns 0 when the handshake has begun or is waiting for the connection, not when it is
// complete; SignalConnectEvent reports that. A failure here is returned rather than signalled,
// hence the false passed to Error.
int TlsAdapter::StartSSL(const char* hostname, bool restartable) {
  if (state_ != SSL_NONE) return ERROR_ALREADY_INITIALIZED;
  ssl_host_name_ = hostname ? hostname : "";
  restartable_ = restartable;
  if (socket_->GetState() != CS_CONNECTED) {
    state_ = SSL_WAIT;
    return 0;
  }
  // Set before BeginSSL, which can move state_ on to SSL_CONNECTED; setting it afterwards would
  // undo that.
  state_ = SSL_CONNECTING;
  if (int err = BeginSSL()) {
    Error("BeginSSL", err, false);
    return err;
  }
  return 0;
}

int TlsAdapter::BeginSSL() {
  LOG(LS_VERBOSE) << "BeginSSL: " << ssl_host_name_;
  int status = impl_->tls.AcquireCredentials();
  if (platform::TlsFailed(status)) {
    LOG(LS_ERROR) << "AcquireCredentialsHandle error: "
                  << TlsStatusName(status);
    LogDetail(impl_->tls);
    return status;
  }
  if (LogMessage::Loggable(LS_VERBOSE)) {
    LOG(LS_VERBOSE) << "TLS protocol versions: "
                    << impl_->tls.ProtocolRange();
    LOG(LS_VERBOSE) << "TLS supported algorithms:"
                    << impl_->tls.SupportedAlgorithms();
  }
  std::string out;
  size_t extra = 0;
  // The first step has no server bytes to give; it produces the opening message in out.
  status = impl_->tls.Handshake(ssl_host_name_, nullptr, 0, &out, &extra);
  return ProcessContext(status, out, extra);
}

// Feeds all the gathered bytes to the handshake. inbuf stays untouched here, and ProcessContext
// trims it by the unused count in extra.
int TlsAdapter::ContinueSSL() {
  LOG(LS_VERBOSE) << "ContinueSSL";
  std::string out;
  size_t extra = 0;
  int status = impl_->tls.Handshake(ssl_host_name_, impl_->inbuf.data(),
                                    impl_->inbuf.size(), &out, &extra);
  return ProcessContext(status, out, extra);
}

// Acts on the result of one handshake step: queues the reply, drops the consumed input, then
// waits, continues or completes the session. A nonzero return is a failure that the caller must
// pass to Error or return.
int TlsAdapter::ProcessContext(int status, const std::string& out,
                               size_t extra) {
  if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED &&
      status != SEC_E_INCOMPLETE_MESSAGE) {
    LOG(LS_ERROR) << "InitializeSecurityContext error: "
                  << TlsStatusName(status);
    LogDetail(impl_->tls);
  }
  // Tested before TlsFailed because this code also counts as a failure, though it only means more
  // bytes are needed. inbuf is kept whole so the next read adds to it.
  if (status == SEC_E_INCOMPLETE_MESSAGE) return Flush();
  if (platform::TlsFailed(status)) return status;

  Append(&impl_->outbuf, out);
  if (extra > 0)
    KeepTail(&impl_->inbuf, extra);
  else
    impl_->inbuf.clear();

  if (status == SEC_I_CONTINUE_NEEDED) {
    // With no input left, the reply goes out and the next read resumes the handshake. Bytes left
    // over may already hold the next message, and no read event is certain to come for them, so
    // they are processed now.
    if (impl_->inbuf.empty()) return Flush();
    return ContinueSSL();
  }
  if (status == SEC_E_OK) {
    LOG(LS_VERBOSE) << "QueryContextAttributes";
    int err = impl_->tls.QueryStreamSizes(&impl_->sizes);
    if (platform::TlsFailed(err)) {
      LOG(LS_ERROR) << "QueryContextAttributes error: "
                    << TlsStatusName(err);
      return err;
    }
    LOG(LS_VERBOSE) << "TLS connected: " << impl_->tls.Description();
    // Set before the signal below, so that a handler can send at once.
    state_ = SSL_CONNECTED;
    // Application data may have arrived right behind the last handshake message; it is still in
    // inbuf and would otherwise wait for another read.
    if (int e = DecryptData()) return e;
    if (int e = Flush()) return e;
    // Posting only queues the read notification, so the user hears of the connection first.
    PostEvent();
    SignalConnectEvent(this);
    return 0;
  }
  // Another success code: the server wants what we do not give (a client
  // certificate).
  return status;
}

// Decrypts as many whole records as inbuf holds into readable. A partial record stays for the next
// read and counts as success; only a failed decryption returns nonzero.
int TlsAdapter::DecryptData() {
  std::vector<char>& inbuf = impl_->inbuf;
  while (!inbuf.empty()) {
    std::string plain;
    std::string out;
    // Starts at the full size, so a call that leaves it alone counts as having consumed nothing.
    size_t extra = inbuf.size();
    int status = impl_->tls.Decrypt(inbuf.data(), inbuf.size(), &plain, &out,
                                    &extra);
    if (status == SEC_E_INCOMPLETE_MESSAGE) return 0;
    if (platform::TlsFailed(status)) {
      LogDetail(impl_->tls);
      return status;
    }
    Append(&impl_->readable, plain);
    Append(&impl_->outbuf, out);
    // Reads the record's first byte, so it has to come before the trimming below removes that
    // record.
    if (plain.empty() && static_cast<unsigned char>(inbuf[0]) == 21)
      status = SEC_I_CONTEXT_EXPIRED;
    // If 500 bytes went in and extra is 120, 380 were used and the last 120 are kept. An unchanged
    // count would make the next pass see the same bytes forever.
    bool progressed = extra < inbuf.size();
    if (extra > 0)
      KeepTail(&inbuf, extra);
    else
      inbuf.clear();
    if (status != SEC_E_OK) {
      LOG(LS_INFO) << "DecryptMessage returned continuation code: "
                   << TlsStatusName(status);
    }
    // After the peer's closing message nothing more is taken in; what
    // follows it is not part of the session.
    if (!progressed) {
      inbuf.clear();
      break;
    }
  }
  return 0;
}

// Sends what the socket will take and keeps the rest in order at the front of outbuf. A blocked
// socket is not an error: it returns 0 and OnWriteEvent tries again.
int TlsAdapter::Flush() {
  std::vector<char>& outbuf = impl_->outbuf;
  while (!outbuf.empty()) {
    int n = socket_->Send(outbuf.data(), outbuf.size());
    if (n < 0) {
      int err = socket_->GetError();
      if (IsBlockingError(err)) break;
      // A failed send with no error code still has to return nonzero, or callers would take it for
      // success.
      return err ? err : WSAECONNABORTED;
    }
    if (n == 0) break;
    outbuf.erase(outbuf.begin(), outbuf.begin() + n);
  }
  return 0;
}

// Encrypts all of the data and returns cb even when the socket blocks, because the records wait in
// outbuf. The caller must not send the same bytes again.
int TlsAdapter::Send(const void* pv, size_t cb) {
  switch (state_) {
    case SSL_NONE:
      return AsyncSocketAdapter::Send(pv, cb);
    case SSL_WAIT:
    case SSL_CONNECTING:
      SetError(WSAEWOULDBLOCK);
      return -1;
    case SSL_ERROR:
      return -1;
    case SSL_CONNECTED:
      break;
  }
  // The count is returned as an int, so a larger one could not be reported.
  if (cb > static_cast<size_t>(INT_MAX)) {
    SetError(WSAEMSGSIZE);
    return -1;
  }
  const char* data = static_cast<const char*>(pv);
  size_t max_message = impl_->sizes.max_message;
  size_t written = 0;
  while (written < cb) {
    // A record holds at most max_message bytes: with 16384, a send of 40000 becomes 16384, 16384
    // and 7232.
    size_t piece = std::min(cb - written, max_message);
    std::string record;
    int status = impl_->tls.Encrypt(data + written, piece, &record);
    if (platform::TlsFailed(status)) {
      LogDetail(impl_->tls);
      Error("EncryptMessage", status, false);
      return -1;
    }
    Append(&impl_->outbuf, record);
    written += piece;
  }
  // The caller learns of the failure from the -1, so no close is signalled.
  if (int err = Flush()) {
    state_ = SSL_ERROR;
    SetError(err);
    return -1;
  }
  return static_cast<int>(cb);
}

int TlsAdapter::Recv(void* pv, size_t cb) {
  switch (state_) {
    case SSL_NONE:
      return AsyncSocketAdapter::Recv(pv, cb);
    case SSL_WAIT:
    case SSL_CONNECTING:
      SetError(WSAEWOULDBLOCK);
      return -1;
    case SSL_ERROR:
      return -1;
    case SSL_CONNECTED:
      break;
  }
  std::vector<char>& readable = impl_->readable;
  // No plaintext yet is reported as blocking, since 0 would read as end of stream.
  if (readable.empty()) {
    SetError(WSAEWOULDBLOCK);
    return -1;
  }
  size_t n = std::min(std::min(cb, readable.size()),
                      static_cast<size_t>(INT_MAX));
  std::memcpy(pv, readable.data(), n);
  readable.erase(readable.begin(), readable.begin() + n);
  // More to read, or a close held back behind the data: tell the user.
  PostEvent();
  return static_cast<int>(n);
}

Socket::ConnState TlsAdapter::GetState() const {
  // A close held back behind unread data stays hidden, so the user keeps reading.
  if (signal_close_) return CS_CONNECTED;
  ConnState state = socket_->GetState();
  if (state == CS_CONNECTED &&
      (state_ == SSL_WAIT || state_ == SSL_CONNECTING))
    return CS_CONNECTING;
  return state;
}

int TlsAdapter::Close() {
  if (!impl_->readable.empty())
    LOG(LS_WARNING) << "TlsAdapter::Close with readable data";
  // Must run before the reset below discards the session.
  if (state_ == SSL_CONNECTED) impl_->tls.Shutdown();
  // A fresh record: the next connection gets new credentials and context.
  impl_.reset(new Impl);
  // A restartable adapter waits for the next connect event and then starts a new handshake with
  // the stored host name.
  state_ = restartable_ ? SSL_WAIT : SSL_NONE;
  signal_close_ = false;
  message_pending_ = false;
  return socket_->Close();
}

void TlsAdapter::OnConnectEvent(AsyncSocket*) {
  LOG(LS_VERBOSE) << "TlsAdapter::OnConnectEvent";
  // Plain connections are passed on at once; with TLS the signal waits until ProcessContext
  // completes the handshake.
  if (state_ != SSL_WAIT) {
    SignalConnectEvent(this);
    return;
  }
  state_ = SSL_CONNECTING;
  if (int err = BeginSSL()) Error("BeginSSL", err);
}

void TlsAdapter::OnReadEvent(AsyncSocket*) {
  if (state_ == SSL_NONE) {
    SignalReadEvent(this);
    return;
  }
  // A failed session takes nothing more in (its close was signalled).
  if (state_ != SSL_CONNECTING && state_ != SSL_CONNECTED) return;
  char buf[4096];
  // Reads until the socket would block, so records split across reads are joined in inbuf before
  // being processed.
  for (;;) {
    int n = socket_->Recv(buf, sizeof(buf));
    if (n < 0) {
      int err = socket_->GetError();
      if (IsBlockingError(err)) break;
      Error("Read", err);
      return;
    }
    if (n == 0) break;  // end of stream: the close signal follows
    impl_->inbuf.insert(impl_->inbuf.end(), buf, buf + n);
  }
  if (impl_->inbuf.empty()) return;
  if (state_ == SSL_CONNECTED) {
    if (int err = DecryptData()) {
      Error("DecryptData", err);
      return;
    }
    if (!impl_->readable.empty()) SignalReadEvent(this);
  } else {
    // Data decrypted as the handshake completes is announced by PostEvent, so no read signal is
    // needed here.
    if (int err = ContinueSSL()) Error("ContinueSSL", err);
  }
}

void TlsAdapter::OnWriteEvent(AsyncSocket*) {
  if (state_ == SSL_NONE) {
    SignalWriteEvent(this);
    return;
  }
  if (state_ == SSL_ERROR) return;
  if (int err = Flush()) {
    Error("Flush", err);
    return;
  }
  // The user is asked for more only once all earlier records are out, which keeps outbuf from
  // growing without limit.
  if (impl_->outbuf.empty() && state_ == SSL_CONNECTED)
    SignalWriteEvent(this);
}

void TlsAdapter::OnCloseEvent(AsyncSocket*, int err) {
  if (state_ != SSL_NONE && !impl_->readable.empty()) {
    // The data comes first; the close follows once it has been read.
    signal_close_ = true;
    return;
  }
  SignalCloseEvent(this, err);
}

// Asks for a later OnMessage when there is plaintext or a held close to report. At most one
// message is in flight, and Recv calls this again after each read until nothing is left.
void TlsAdapter::PostEvent() {
  if (impl_->readable.empty() && !signal_close_) return;
  if (message_pending_) return;
  Thread* thread = Thread::Current();
  if (!thread) {
    LOG(LS_ERROR) << "No thread context available for TlsAdapter";
    return;
  }
  message_pending_ = true;
  thread->Post(this);
}

void TlsAdapter::OnMessage(Message*) {
  // Close clears the flag: a notification of an earlier connection.
  if (!message_pending_) return;
  message_pending_ = false;
  // Data goes before the close; Recv posts again, so the close gets its turn once readable is
  // empty.
  if (!impl_->readable.empty()) {
    SignalReadEvent(this);
  } else if (signal_close_) {
    signal_close_ = false;
    SignalCloseEvent(this, 0);
  }
}

void TlsAdapter::Error(const char* context, int err, bool signal) {
  LOG(LS_WARNING) << "TlsAdapter::Error(" << context << ", "
                  << TlsStatusName(err) << ")";
  // State and error are set before the signal, so a handler that calls back in finds the session
  // already failed.
  state_ = SSL_ERROR;
  SetError(err);
  if (signal) SignalCloseEvent(this, err);
}

}  // namespace vesk_base
