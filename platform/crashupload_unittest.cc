/*
 * Runs PostCrashReport against real loopback sockets over plain TCP. BodyFile supplies the report
 * as an open descriptor, and OneShotServer collects the request on its own thread and then plays
 * back a fixed answer. The tests compare the response with that answer, and in one case the
 * collected request byte for byte.
 */
#include "platform/crashupload.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "gtest/gtest.h"

namespace platform {
namespace {

// One-connection loopback server: reads the request up to the announced
// body, then answers |answer| and closes.
class OneShotServer {
 public:
  explicit OneShotServer(std::string answer) : answer_(std::move(answer)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address has port 0, so the system picks a free one; getsockname reads it back below.
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    // Listening before the thread starts lets a client connect even if accept has not been reached
    // yet.
    listen(fd_, 1);
    socklen_t length = sizeof(address);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~OneShotServer() {
    // Wakes an accept that is still waiting because no client came; without it the join could
    // hang. The descriptor is closed only after the thread has stopped using it.
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  // Valid after the client's call returned.
  const std::string& request() const { return request_; }

 private:
  void Serve() {
    int client = accept(fd_, nullptr, nullptr);
    if (client < 0) return;
    char buffer[4096];
    for (;;) {
      size_t end = request_.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t at = request_.find("Content-Length: ");
        // 16 is the length of "Content-Length: ", so parsing starts at the first digit. Without
        // the header the body counts as empty.
        size_t length = at == std::string::npos
                            ? 0
                            : strtoul(request_.c_str() + at + 16, nullptr, 10);
        // Complete means the head, its 4 closing bytes and the announced body. Answering and
        // closing with request bytes unread could reset the connection and lose the answer.
        if (request_.size() >= end + 4 + length) break;
      }
      ssize_t n = recv(client, buffer, sizeof(buffer), 0);
      // A client that gives up early ends the loop too, so the thread does not wait for a body
      // that never comes.
      if (n <= 0) break;
      request_.append(buffer, static_cast<size_t>(n));
    }
    send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL);
    close(client);
  }

  std::string answer_;
  std::string request_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

int BodyFile(const std::string& content) {
  char name[] = "/tmp/vesk-crashupload-XXXXXX";
  int fd = mkstemp(name);
  // The file lives on without a name until its descriptor is closed, so nothing is left behind.
  unlink(name);
  if (write(fd, content.data(), content.size()) !=
      static_cast<ssize_t>(content.size()))
    return -1;
  // The upload reads from the current offset, which the write has moved to the end.
  lseek(fd, 0, SEEK_SET);
  return fd;
}

TEST(PostCrashReport, SendsTheRequestAndKeepsTheAnswer) {
  OneShotServer server("HTTP/1.0 200 OK\r\nServer: x\r\n\r\ncrash-17");
  // The explicit length keeps the zero byte inside the body: 4 + 1 + 5 = 10, the Content-Length
  // expected below.
  const std::string body("dump\0bytes", 10);
  int fd = BodyFile(body);
  CrashUploadTarget target;
  target.host = "127.0.0.1";
  target.port = server.port();
  target.secure = false;
  CrashUploadRequest request;
  request.path = "/cr/report?prod=P&ver=1";
  request.user_agent = "agent";
  request.extra_headers = "Content-Type: binary\r\n";
  request.body_fd = fd;
  request.body_size = body.size();
  CrashUploadResponse response = PostCrashReport(target, request, 1024);
  close(fd);
  EXPECT_TRUE(response.sent);
  EXPECT_EQ(200, response.status);
  EXPECT_EQ("crash-17", response.body);
  EXPECT_FALSE(response.body_truncated);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port());
  // Comparing the whole request also fixes the order of the headers, with the extra ones last. The
  // port appears in Host because it is not 80.
  EXPECT_EQ("POST /cr/report?prod=P&ver=1 HTTP/1.0\r\n" + host +
                "\r\nUser-Agent: agent\r\nContent-Length: 10\r\n"
                "Content-Type: binary\r\n\r\n" + body,
            server.request());
}

// The cap is 1024 throughout: a body of exactly 1024 bytes is whole, one of 5000 is cut to 1024
// and marked. The last row never ends its headers, so it yields neither status nor body.
TEST(PostCrashReport, BoundsTheAnswer) {
  struct Case {
    std::string answer;
    int status;
    size_t body_size;
    bool truncated;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\n\r\n", 200, 0, false},
      {"HTTP/1.0 200 OK\r\n\r\n" + std::string(1024, 'a'), 200, 1024, false},
      {"HTTP/1.0 200 OK\r\n\r\n" + std::string(5000, 'a'), 200, 1024, true},
      {"HTTP/1.0 500 Oops\r\n\r\nid", 500, 2, false},
      {"garbage without an end", 0, 0, false},
  };
  for (const Case& c : cases) {
    OneShotServer server(c.answer);
    int fd = BodyFile("x");
    CrashUploadTarget target;
    target.host = "127.0.0.1";
    target.port = server.port();
    target.secure = false;
    CrashUploadRequest request;
    request.path = "/";
    request.body_fd = fd;
    request.body_size = 1;
    CrashUploadResponse response = PostCrashReport(target, request, 1024);
    close(fd);
    // True even for the garbage answer, since sent speaks only of the request.
    EXPECT_TRUE(response.sent) << c.answer.substr(0, 20);
    EXPECT_EQ(c.status, response.status) << c.answer.substr(0, 20);
    EXPECT_EQ(c.body_size, response.body.size()) << c.answer.substr(0, 20);
    EXPECT_EQ(c.truncated, response.body_truncated) << c.answer.substr(0, 20);
  }
}

TEST(PostCrashReport, ReportsWhatFailed) {
  // A port nobody listens on.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  // Closing the probe frees the port just assigned, so a connection to it is refused.
  close(probe);
  CrashUploadTarget target;
  target.host = "127.0.0.1";
  target.port = ntohs(address.sin_port);
  target.secure = false;
  CrashUploadRequest request;
  request.path = "/";
  // The request has no body descriptor, which does not matter because connecting fails first.
  CrashUploadResponse response = PostCrashReport(target, request, 1024);
  EXPECT_FALSE(response.sent);
  EXPECT_NE(std::string::npos, response.error.find("connect"));

  // A body shorter than announced is not sent as if it were whole.
  OneShotServer server("HTTP/1.0 200 OK\r\n\r\nid");
  int fd = BodyFile("abc");
  target.port = server.port();
  request.body_fd = fd;
  // The file holds 3 of the 10 bytes: the first read returns 3, the next 0, and the upload stops
  // before sent is set.
  request.body_size = 10;
  response = PostCrashReport(target, request, 1024);
  close(fd);
  EXPECT_FALSE(response.sent);
}

}  // namespace
}  // namespace platform
