/*
 * Sends a crash report in one pass: PostCrashReport opens a Connection, sends the head, copies the
 * body from the file descriptor in chunks, and reads the answer until the peer closes or the cap
 * is passed. Send and Receive deal in plain bytes and go through TlsClient when there is a
 * session, while SendRaw and ReceiveRaw move the bytes on the socket. The socket is non-blocking,
 * so a call that would block goes to WaitFor, which applies the time-out. Open has to succeed
 * before Send or Receive is used.
 */
#include "platform/crashupload.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/tls.h"

namespace platform {

namespace {

// Bytes of an answer's status line and headers we are willing to read.
constexpr size_t kMaxHeaderBytes = 16384;
constexpr size_t kChunk = 16384;

// True when poll reports something on the socket, which includes errors and hang-ups that were not
// asked for. Callers therefore still have to check the outcome: Open reads the socket's error, the
// raw calls simply try again.
bool WaitFor(int fd, short events, int timeout_ms) {
  pollfd p;
  p.fd = fd;
  p.events = events;
  p.revents = 0;
  for (;;) {
    int r = poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

// A connected socket with an optional TLS session over it. Every wait is
// bounded by the time-out.
class Connection {
 public:
  explicit Connection(const CrashUploadTarget& target) : target_(target) {}
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }

  bool Open(std::string* error) {
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(target_.port);
    int r = getaddrinfo(target_.host.c_str(), port.c_str(), &hints, &found);
    if (r != 0 || !found) {
      *error = std::string("cannot resolve ") + target_.host + ": " +
               gai_strerror(r);
      return false;
    }
    // Tries the addresses in the resolver's order. fd_ stays -1 until one connects, which both
    // keeps the loop going and marks failure after it.
    for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next) {
      int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC |
                      SOCK_NONBLOCK, a->ai_protocol);
      if (fd < 0) continue;
      // A non-blocking connect usually ends in EINPROGRESS. Becoming writable only means that the
      // attempt is over; SocketError tells whether it succeeded.
      if (connect(fd, a->ai_addr, a->ai_addrlen) == 0 ||
          (errno == EINPROGRESS &&
           WaitFor(fd, POLLOUT, target_.timeout_ms) && SocketError(fd) == 0)) {
        fd_ = fd;
      } else {
        close(fd);
      }
    }
    freeaddrinfo(found);
    if (fd_ < 0) {
      *error = "cannot connect to " + target_.host + ":" + port;
      return false;
    }
    if (!target_.secure) return true;
    return StartTls(error);
  }

  bool Send(const char* data, size_t size) {
    if (!tls_) return SendRaw(data, size);
    platform::TlsStreamSizes sizes;
    // A maximum of zero would make every step zero and the loop below endless.
    if (tls_->QueryStreamSizes(&sizes) != SEC_E_OK || sizes.max_message == 0)
      return false;
    while (size > 0) {
      // One record carries at most max_message bytes. With a maximum of 16384, 40000 bytes go out
      // as 16384, 16384 and 7232.
      size_t step = size < sizes.max_message ? size : sizes.max_message;
      std::string record;
      if (TlsFailed(tls_->Encrypt(data, step, &record))) return false;
      if (!SendRaw(record.data(), record.size())) return false;
      data += step;
      size -= step;
    }
    return true;
  }

  // Appends what arrives next; 0 at the end of the stream, -1 on failure.
  int Receive(std::string* out) {
    if (!tls_) {
      char buffer[kChunk];
      int n = ReceiveRaw(buffer, sizeof(buffer));
      if (n > 0) out->append(buffer, static_cast<size_t>(n));
      return n;
    }
    for (;;) {
      // Bytes left by the handshake or an earlier read may already hold a whole record, so they
      // are tried first; waiting on the socket could time out with the data at hand.
      if (!pending_.empty()) {
        std::string plain, reply;
        size_t extra = 0;
        int status = tls_->Decrypt(pending_.data(), pending_.size(), &plain,
                                   &reply, &extra);
        // extra counts the bytes at the end that Decrypt did not use. With 100 bytes pending and
        // extra 30, the first 70 are dropped.
        pending_.erase(0, pending_.size() - extra);
        if (!reply.empty()) SendRaw(reply.data(), reply.size());
        // Plain text is handed out before the status is looked at, so data arriving together with
        // a closing status is not lost.
        if (!plain.empty()) {
          out->append(plain);
          return static_cast<int>(plain.size());
        }
        if (status == SEC_I_CONTEXT_EXPIRED) return 0;
        // An incomplete record is no failure; it falls through to read more bytes behind those
        // pending.
        if (TlsFailed(status) && status != SEC_E_INCOMPLETE_MESSAGE)
          return -1;
      }
      char buffer[kChunk];
      int n = ReceiveRaw(buffer, sizeof(buffer));
      if (n <= 0) return n;
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  // The result of a finished connect: 0 when connected, otherwise an errno value.
  static int SocketError(int fd) {
    int value = 0;
    socklen_t length = sizeof(value);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &value, &length) != 0)
      return errno;
    return value;
  }

  bool SendRaw(const char* data, size_t size) {
    while (size > 0) {
      // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
      // closed by the peer into an error return instead of a SIGPIPE that would end the process.
      ssize_t n = send(fd_, data, size, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) &&
            WaitFor(fd_, POLLOUT, target_.timeout_ms))
          continue;
        return false;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  // Returns the count read, 0 when the peer has closed, and -1 on an error or a time-out.
  int ReceiveRaw(char* buffer, size_t size) {
    for (;;) {
      ssize_t n = recv(fd_, buffer, size, 0);
      if (n >= 0) return static_cast<int>(n);
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) &&
          WaitFor(fd_, POLLIN, target_.timeout_ms))
        continue;
      return -1;
    }
  }

  bool StartTls(std::string* error) {
    tls_ = std::make_unique<TlsClient>();
    if (tls_->AcquireCredentials() != SEC_E_OK) {
      *error = "no TLS credentials";
      return false;
    }
    std::string input;
    // The first round passes no input, which makes the client produce its opening message. Later
    // rounds pass what has been received and not yet used.
    for (;;) {
      std::string output;
      size_t extra = 0;
      int status = tls_->Handshake(target_.host, input.data(), input.size(),
                                   &output, &extra);
      // Output goes out before the status is judged, because the last round, or a failing one, may
      // also have a message for the peer.
      if (!output.empty() && !SendRaw(output.data(), output.size())) {
        *error = "TLS handshake send failed";
        return false;
      }
      input.erase(0, input.size() - extra);
      if (status == SEC_E_OK) {
        pending_ = input;  // records after the handshake
        return true;
      }
      if (status != SEC_I_CONTINUE_NEEDED &&
          status != SEC_E_INCOMPLETE_MESSAGE) {
        *error = "TLS handshake failed: " + tls_->last_error_text();
        return false;
      }
      char buffer[kChunk];
      int n = ReceiveRaw(buffer, sizeof(buffer));
      if (n <= 0) {
        *error = "TLS handshake: connection closed";
        return false;
      }
      input.append(buffer, static_cast<size_t>(n));
    }
  }

  CrashUploadTarget target_;
  int fd_ = -1;
  // Null for a plain connection; Send and Receive choose their path by this.
  std::unique_ptr<TlsClient> tls_;
  std::string pending_;  // received TLS bytes not yet decrypted
};

// "HTTP/1.x NNN ..." -> NNN, else 0.
int ParseStatus(const std::string& head) {
  if (head.compare(0, 5, "HTTP/") != 0) return 0;
  size_t blank = head.find(' ');
  // Three characters must follow the blank. In "HTTP/1.0 200 OK" the blank is at 8 and the digits
  // at 9 to 11; "HTTP/1.0 20" is too short and gives 0.
  if (blank == std::string::npos || blank + 4 > head.size()) return 0;
  int status = 0;
  for (size_t i = blank + 1; i < blank + 4; ++i) {
    if (head[i] < '0' || head[i] > '9') return 0;
    status = status * 10 + (head[i] - '0');
  }
  return status;
}

}  // namespace

CrashUploadResponse PostCrashReport(const CrashUploadTarget& target,
                                    const CrashUploadRequest& request,
                                    size_t body_cap) {
  CrashUploadResponse response;
  Connection connection(target);
  if (!connection.Open(&response.error)) return response;

  // With HTTP/1.0 the closing of the connection ends the answer. The read loop relies on that and
  // looks at neither a length nor chunked coding.
  std::string head = "POST " + request.path + " HTTP/1.0\r\n";
  head += "Host: " + target.host;
  // The port is named only when it is not the scheme's default: a secure target on 8443 gets
  // "Host: name:8443", on 443 just the name.
  if (target.port != (target.secure ? 443 : 80))
    head += ":" + std::to_string(target.port);
  head += "\r\n";
  if (!request.user_agent.empty())
    head += "User-Agent: " + request.user_agent + "\r\n";
  head += "Content-Length: " + std::to_string(request.body_size) + "\r\n";
  // Added as given. If its last line lacked "\r\n", the one added next would only end that line
  // and the head would stay open.
  head += request.extra_headers;
  head += "\r\n";
  if (!connection.Send(head.data(), head.size())) {
    response.error = "sending the request failed";
    return response;
  }
  // Exactly body_size bytes are sent, matching the announced length. A longer file is cut there; a
  // shorter one makes read return 0 and the upload fail.
  size_t left = request.body_size;
  char buffer[kChunk];
  while (left > 0) {
    size_t step = left < sizeof(buffer) ? left : sizeof(buffer);
    ssize_t n = read(request.body_fd, buffer, step);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      response.error = "reading the report file failed";
      return response;
    }
    if (!connection.Send(buffer, static_cast<size_t>(n))) {
      response.error = "sending the report failed";
      return response;
    }
    left -= static_cast<size_t>(n);
  }
  // From here on, failures concern only the answer and leave sent true.
  response.sent = true;

  // Read the head, then the body up to one byte past the cap (so that an
  // answer exactly filling the cap can be told from a longer one).
  std::string received;
  size_t body_start = std::string::npos;
  bool any = false;
  for (;;) {
    int n = connection.Receive(&received);
    if (n < 0) {
      // Set only if nothing came before the failure; otherwise the part received is still
      // evaluated below.
      if (!any) response.read_failed = true;
      break;
    }
    if (n == 0) break;
    any = true;
    if (body_start == std::string::npos) {
      // Searches from the start each time, as the blank line may be split between two reads.
      size_t end = received.find("\r\n\r\n");
      if (end != std::string::npos) {
        body_start = end + 4;
      } else if (received.size() > kMaxHeaderBytes) {
        response.error = "answer without an end of its headers";
        return response;
      }
    }
    // With a cap of 1024, reading stops once at least 1025 body bytes are there, enough to prove
    // truncation.
    if (body_start != std::string::npos &&
        received.size() - body_start > body_cap)
      break;
  }
  if (body_start == std::string::npos) {
    response.error = "no complete answer";
    return response;
  }
  response.status = ParseStatus(received);
  response.body = received.substr(body_start);
  if (response.body.size() > body_cap) {
    response.body.resize(body_cap);
    response.body_truncated = true;
  }
  return response;
}

}  // namespace platform
