/*
 * Opens a tunnel through an HTTP proxy by driving a small state machine over the proxy's answers.
 * Connect dials the proxy, OnConnectEvent sends the CONNECT request, and ProcessInput cuts the
 * buffered bytes into lines for ProcessLine, which moves state_ on. A 407 with an answerable
 * challenge leaves the login in headers_, and EndResponse then repeats the request on the same
 * connection or on a new one. Failures found in an answer or a send go through Error, which closes
 * the socket and signals the close. The numeric order of the states matters, as GetState and
 * ProcessInput compare them with PS_TUNNEL.
 */
#include "vesk/base/asynchttpsproxysocket.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/errors.h"
#include "vesk/base/httpcommon.h"
#include "vesk/base/logging.h"

namespace vesk_base {

namespace {

const char kProxyAuthenticate[] = "Proxy-Authenticate:";
const char kContentLength[] = "Content-Length:";
const char kKeepAlive[] = "Proxy-Connection: Keep-Alive";
const char kAuthorizationHeader[] = "Proxy-Authorization: ";

std::mutex g_support_form_lock;
// Callers hold g_support_form_lock while they use the returned reference. The string is never
// deleted, so it stays usable while static objects are being destroyed.
std::string& SupportFormUrl() {
  static std::string* url =
      new std::string("https://support.orvane.example/proxy-issue");
  return *url;
}

// The warning about unanswerable proxy logins is given once per process.
std::atomic<bool> g_reported_unknown_schemes{false};

// The length test comes first so that the loop stays inside the line. The casts are needed because
// tolower is undefined for negative char values.
bool StartsWithNoCase(const char* line, size_t len, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (len < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

}  // namespace

AsyncHttpsProxySocket::AsyncHttpsProxySocket(AsyncSocket* socket,
                                             const std::string& user_agent,
                                             const SocketAddress& proxy,
                                             const std::string& username,
                                             const CryptString& password)
    : BufferedReadAdapter(socket, 1024),
      agent_(user_agent),
      proxy_(proxy),
      user_(username),
      pass_(password) {}

AsyncHttpsProxySocket::~AsyncHttpsProxySocket() { delete context_; }

void AsyncHttpsProxySocket::ResetSupportWarningForTesting() {
  g_reported_unknown_schemes.store(false);
}

void AsyncHttpsProxySocket::SetSupportFormUrl(const std::string& url) {
  std::lock_guard<std::mutex> lock(g_support_form_lock);
  SupportFormUrl() = url;
}

// Asked at Connect, to choose buffering, and again once the connection is up, to choose whether to
// send CONNECT, so force_connect_ must not change in between.
bool AsyncHttpsProxySocket::ShouldIssueConnect() const {
  return force_connect_ || dest_.port() != 80;
}

int AsyncHttpsProxySocket::Connect(const SocketAddress& addr) {
  LOG(LS_VERBOSE) << "AsyncHttpsProxySocket::Connect(" << proxy_.ToString()
                  << ")";
  dest_ = addr;
  state_ = PS_INIT;
  // Set either way, so that a socket closed during a handshake and used again
  // for a plain destination does not stay blocked.
  BufferInput(ShouldIssueConnect());
  return BufferedReadAdapter::Connect(proxy_);
}

SocketAddress AsyncHttpsProxySocket::GetRemoteAddress() const { return dest_; }

// Drops the pending login, the destination and the login context, so a handshake cannot go on
// after it.
int AsyncHttpsProxySocket::Close() {
  headers_.clear();
  state_ = PS_ERROR;
  dest_.Clear();
  delete context_;
  context_ = nullptr;
  return BufferedReadAdapter::Close();
}

Socket::ConnState AsyncHttpsProxySocket::GetState() const {
  if (state_ < PS_TUNNEL) return CS_CONNECTING;
  if (state_ == PS_TUNNEL) return CS_CONNECTED;
  return CS_CLOSED;
}

void AsyncHttpsProxySocket::OnConnectEvent(AsyncSocket* socket) {
  LOG(LS_VERBOSE) << "AsyncHttpsProxySocket::OnConnectEvent";
  if (!ShouldIssueConnect()) {
    // The user speaks HTTP to the proxy itself.
    state_ = PS_TUNNEL;
    BufferedReadAdapter::OnConnectEvent(socket);
    return;
  }
  // Also reached after a reconnect, when headers_ still holds the login computed from the
  // challenge.
  SendRequest();
}

void AsyncHttpsProxySocket::OnCloseEvent(AsyncSocket* socket, int err) {
  LOG(LS_VERBOSE) << "AsyncHttpsProxySocket::OnCloseEvent(" << err << ")";
  if (state_ == PS_WAIT_CLOSE && err == 0) {
    // The proxy closed after its challenge: ask again on a new connection.
    state_ = PS_INIT;
    int res = BufferedReadAdapter::Connect(proxy_);
    if (res < 0 && !IsBlockingError(GetError())) Error(GetError());
    return;
  }
  state_ = PS_ERROR;
  BufferedReadAdapter::OnCloseEvent(socket, err);
}

void AsyncHttpsProxySocket::SendRequest() {
  std::string request = "CONNECT " + dest_.ToString() + " HTTP/1.0\r\n";
  request += "User-Agent: " + agent_ + "\r\n";
  request += "Host: " + dest_.HostAsURIString() + "\r\n";
  request += "Content-Length: 0\r\n";
  request += "Proxy-Connection: Keep-Alive\r\n";
  const bool authorizing = !headers_.empty();
  // Copied before headers_ is appended, so the credentials never enter the logged text.
  std::string logged = request;
  request += headers_;
  // The log is uploaded: the proxy login stays out of it.
  if (authorizing) logged += std::string(kAuthorizationHeader) + "REDACTED\r\n";
  request += "\r\n";
  logged += "\r\n";

  const size_t size = request.size();
  int sent = DirectSend(request.data(), size);
  // The copy with the credentials is not needed any more.
  std::fill(request.begin(), request.end(), '\0');
  // These resets come before the error checks: Error ends in PS_ERROR, which a later assignment
  // would overwrite. The connection counts as closing until the answer says keep-alive, and
  // headers_ is emptied so that one login answers one challenge.
  state_ = PS_LEADER;
  expect_close_ = true;
  content_length_ = 0;
  headers_.clear();
  LOG(LS_VERBOSE) << "AsyncHttpsProxySocket >> " << logged;

  // A request that did not leave whole would leave the handshake waiting for
  // an answer that never comes.
  if (sent < 0) {
    Error(GetError());
  } else if (static_cast<size_t>(sent) != size) {
    Error(WSAENOBUFS);
  }
}

// Header bytes are handled as whole lines: an unfinished line is moved to the front of the buffer
// and scanned again with the next bytes. On return, len is the number of bytes left there.
void AsyncHttpsProxySocket::ProcessInput(char* data, size_t& len) {
  size_t start = 0;
  for (size_t pos = start; state_ < PS_TUNNEL && pos < len;) {
    if (state_ == PS_SKIP_BODY) {
      // The body may come in pieces, so content_length_ keeps the rest between calls. With a
      // length of 10 and 5 bytes at hand, 5 are skipped and 5 remain; the next 5 bring it to 0 and
      // end the answer.
      size_t consume = len - pos;
      if (consume > content_length_) consume = content_length_;
      pos += consume;
      start = pos;
      content_length_ -= static_cast<uint32_t>(consume);
      if (content_length_ == 0) EndResponse();
    } else if (data[pos++] == '\n') {
      size_t line_len = pos - start - 1;
      if (line_len > 0 && data[start + line_len - 1] == '\r') --line_len;
      data[start + line_len] = '\0';
      ProcessLine(data + start, line_len);
      start = pos;
    }
    if (state_ == PS_INIT || state_ == PS_ERROR) {
      // The connection these bytes came on is gone (reconnecting, or failed):
      // nothing of it may be read as part of the next answer.
      len = 0;
      return;
    }
  }

  size_t remaining = len - start;
  if (remaining > 0 && start > 0) std::memmove(data, data + start, remaining);
  len = remaining;

  if (state_ != PS_TUNNEL) return;

  bool remainder = len > 0;
  BufferInput(false);
  SignalConnectEvent(this);

  // Tunnel data that came with the proxy's answer.
  if (remainder) SignalReadEvent(this);
}

void AsyncHttpsProxySocket::ProcessLine(char* data, size_t len) {
  LOG(LS_VERBOSE) << "AsyncHttpsProxySocket << " << data;

  if (len == 0) {
    if (state_ == PS_TUNNEL_HEADERS) {
      state_ = PS_TUNNEL;
    } else if (state_ == PS_ERROR_HEADERS) {
      Error(defer_error_);
    } else if (state_ == PS_SKIP_HEADERS) {
      if (content_length_) {
        state_ = PS_SKIP_BODY;
      } else {
        EndResponse();
      }
    } else {
      // A blank line here means that no challenge could be answered. The flag is tested second, so
      // an answer without unknown schemes does not use up the one warning.
      if (!unknown_mechanisms_.empty() &&
          !g_reported_unknown_schemes.exchange(true)) {
        std::string url;
        {
          std::lock_guard<std::mutex> lock(g_support_form_lock);
          url = SupportFormUrl();
        }
        LOG(LS_WARNING)
            << "Oops! "
            << "Unable to connect to the Orvane Vesk service due to an "
               "incompatibility with your proxy.\r\nPlease help us resolve "
               "this issue by submitting the following information to us "
               "using our technical issue submission form at:\r\n\r\n"
            << url
            << "\r\n\r\nWe apologize for the inconvenience.\r\n\r\n"
               "Information to submit to Orvane: "
            << unknown_mechanisms_;
      }
      Error(0);
    }
    return;
  }

  if (state_ == PS_LEADER) {
    unsigned int code = 0;
    // The version numbers are parsed but not stored, so a result of 1 means that the status was
    // read: "HTTP/1.0 200 OK" gives 200.
    if (std::sscanf(data, "HTTP/%*u.%*u %u", &code) != 1) {
      LOG(LS_WARNING) << "AsyncHttpsProxySocket: not an HTTP status line";
      Error(0);
      return;
    }
    switch (code) {
      case 200:
        state_ = PS_TUNNEL_HEADERS;
        return;
      case 407:
        state_ = PS_AUTHENTICATE;
        return;
      default:
        LOG(LS_WARNING) << "AsyncHttpsProxySocket: the proxy refused the "
                           "tunnel with status "
                        << code;
        // The refusal is held until the blank line, where defer_error_ is passed to Error.
        defer_error_ = 0;
        state_ = PS_ERROR_HEADERS;
        return;
    }
  }

  // Challenges are tried in the order the proxy lists them. An unknown scheme leaves the state at
  // PS_AUTHENTICATE, so the next one gets its turn; any other result changes the state, and later
  // challenges are passed over.
  if (state_ == PS_AUTHENTICATE &&
      StartsWithNoCase(data, len, kProxyAuthenticate)) {
    const size_t skip = std::strlen(kProxyAuthenticate);
    std::string response, auth_method;
    switch (HttpAuthenticate(data + skip, len - skip, proxy_, "CONNECT", "/",
                             user_, pass_, context_, response, auth_method)) {
      case HAR_IGNORE:
        LOG(LS_VERBOSE) << "Ignoring Proxy-Authenticate: " << auth_method;
        if (!unknown_mechanisms_.empty()) unknown_mechanisms_.append(", ");
        unknown_mechanisms_.append(auth_method);
        break;
      case HAR_RESPONSE:
        headers_ = kAuthorizationHeader;
        headers_.append(response);
        headers_.append("\r\n");
        std::fill(response.begin(), response.end(), '\0');
        state_ = PS_SKIP_HEADERS;
        unknown_mechanisms_.clear();
        break;
      case HAR_CREDENTIALS:
        LOG(LS_WARNING) << "AsyncHttpsProxySocket: the proxy refused the "
                           "credentials, or none were given";
        defer_error_ = WSAEACCES;
        state_ = PS_ERROR_HEADERS;
        unknown_mechanisms_.clear();
        break;
      case HAR_ERROR:
        defer_error_ = 0;
        state_ = PS_ERROR_HEADERS;
        unknown_mechanisms_.clear();
        break;
    }
    return;
  }

  if (StartsWithNoCase(data, len, kContentLength)) {
    content_length_ = static_cast<uint32_t>(
        std::strtoul(data + std::strlen(kContentLength), nullptr, 0));
  } else if (StartsWithNoCase(data, len, kKeepAlive)) {
    expect_close_ = false;
  }
}

void AsyncHttpsProxySocket::EndResponse() {
  if (!expect_close_) {
    SendRequest();
    return;
  }
  // The proxy closes after this answer; the request goes out again on a new
  // connection once it has.
  state_ = PS_WAIT_CLOSE;
  // The base class version is called so that dest_, headers_ and context_ survive for the repeated
  // request. OnCloseEvent is then called by hand, and PS_WAIT_CLOSE with error 0 makes it
  // reconnect.
  BufferedReadAdapter::Close();
  OnCloseEvent(this, 0);
}

// The order matters: the error is set after Close so that GetError reports it, and the signal
// comes last so that the handler finds the socket closed.
void AsyncHttpsProxySocket::Error(int error) {
  BufferInput(false);
  Close();
  SetError(error);
  SignalCloseEvent(this, error);
}

}  // namespace vesk_base
