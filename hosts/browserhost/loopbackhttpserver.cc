/*
 * Accepts connections on a background thread and handles them one at a time: read a full request,
 * store it, send the canned response, close. Start opens the socket and launches the thread; Stop
 * ends the thread and then closes the socket. The stored requests and the response are shared with
 * the test's thread under mutex_, while the atomic stop_ tells the serving loop to end.
 */
#include "hosts/browserhost/loopbackhttpserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

// Bounds on what a test request may be.
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 16 * 1024 * 1024;
// Limits each single receive or send, not the connection as a whole.
constexpr int kIoTimeoutMs = 10000;

}  // namespace

LoopbackHttpServer::~LoopbackHttpServer() { Stop(); }

bool LoopbackHttpServer::Start() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0)
    return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname below reads back which one it was.
  addr.sin_port = 0;
  socklen_t len = sizeof(addr);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) !=
          0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) !=
          0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  port_ = ntohs(addr.sin_port);
  // Must be cleared before the thread starts, or Serve would end at once after an earlier Stop.
  stop_ = false;
  thread_ = std::thread([this] { Serve(); });
  return true;
}

// Joins before closing, so Serve cannot poll a closed descriptor. A second call, such as the
// destructor's, finds nothing left to do.
void LoopbackHttpServer::Stop() {
  stop_ = true;
  if (thread_.joinable())
    thread_.join();
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
  }
}

void LoopbackHttpServer::set_response(const std::string& raw) {
  std::lock_guard<std::mutex> lock(mutex_);
  response_ = raw;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void LoopbackHttpServer::Serve() {
  while (!stop_) {
    pollfd pfd = {listen_fd_, POLLIN, 0};
    // The 50 ms limit is what lets an idle loop notice stop_.
    if (::poll(&pfd, 1, 50) <= 0)
      continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    HandleConnection(fd);
    ::close(fd);
  }
}

void LoopbackHttpServer::HandleConnection(int fd) {
  timeval tv;
  tv.tv_sec = kIoTimeoutMs / 1000;
  tv.tv_usec = 0;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
  std::string data;
  char buffer[4096];
  size_t head_end = std::string::npos;
  size_t content_length = 0;
  for (;;) {
    if (head_end == std::string::npos) {
      head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        // The head includes its blank line. For "POST / HTTP/1.0", "Content-Length: 3" and body
        // "abc", the blank line ends at byte 38, so the request is complete at 41 bytes.
        head_end += 4;
        // Content-Length, case-insensitively, in the head.
        size_t pos = 0;
        while (pos < head_end) {
          size_t eol = data.find("\r\n", pos);
          if (eol == std::string::npos || eol >= head_end)
            break;
          if (strncasecmp(data.c_str() + pos, "Content-Length:", 15) == 0)
            content_length = std::strtoul(data.c_str() + pos + 15, nullptr, 10);
          pos = eol + 2;
        }
        if (content_length > kMaxBody)
          return;
      } else if (data.size() > kMaxHead) {
        return;
      }
    }
    if (head_end != std::string::npos &&
        data.size() >= head_end + content_length)
      break;
    ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    data.append(buffer, static_cast<size_t>(n));
  }
  std::string response;
  {
    // The request is stored before the answer goes out, so a client that has its answer can
    // already find it in requests(). Sending from a copy keeps the lock from being held during
    // slow socket calls.
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(
        {data.substr(0, head_end), data.substr(head_end, content_length)});
    response = response_;
  }
  size_t sent = 0;
  while (sent < response.size()) {
    ssize_t n = ::send(fd, response.data() + sent, response.size() - sent,
                       MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace platform
